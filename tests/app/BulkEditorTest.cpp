// The setting editors of the one-group and favorites pages, the settings save, and the group-list tools
// of the group bid page, on the window model with a temporary data folder.
#include "FakeHost.h"
#include "app/model/TForm3.h"
#include "bidding/OptionFilePath.h"
#include "common/SessionCredentials.h"
#include "session/GridTextFile.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace velbrin;
using velbrin::testing::FakeHost;

namespace {

// The login id that the option files and the group list file are keyed by.
const QString kLoginId = QStringLiteral("bulk-editor-id");

// The form gets default options and the temporary folder as its data folder, so every file it
// writes is removed with that folder. The credentials singleton is reset both on construction and
// on destruction, so this login id never reaches another test.
struct BulkEditor : ::testing::Test {
    QTemporaryDir data;
    FakeHost host;
    TForm3 form{ProgramOptions{}, data.path()};
    velbrin::testing::LogCapture log;

    BulkEditor() {
        form.setHost(&host);
        SessionCredentials::instance().Reset();
        SessionCredentials::instance().setLoginId(kLoginId);
    }
    ~BulkEditor() override { SessionCredentials::instance().Reset(); }

    // Rows of a keyword table, every third one ticked, with options already set.
    static void Fill(KeywordGrid& table, int rows) {
        // A row is ticked when r % 3 is zero: rows 0, 3, 6 and so on, so 120 rows give 40 ticks.
        // Every row belongs to grp-1, with target rank 2 and bid step 10. The remaining cells stay
        // empty strings from QStringList(ColumnCount).
        for (int r = 0; r < rows; ++r) {
            QStringList row(KeywordGrid::ColumnCount);
            row[KeywordGrid::Selected] = r % 3 ? QStringLiteral("False") : QStringLiteral("True");
            row[KeywordGrid::AdgroupId] = QStringLiteral("grp-1");
            row[KeywordGrid::KeywordId] = QStringLiteral("nkw-%1").arg(r);
            row[KeywordGrid::Keyword] = QStringLiteral("키워드%1").arg(r);
            row[KeywordGrid::TargetRank] = QStringLiteral("2");
            row[KeywordGrid::BidStep] = QStringLiteral("10");
            table.addRow(row);
        }
    }
    static QStringList Column(const KeywordGrid& table, int column) {
        QStringList out;
        for (const QStringList& row : table.rows()) out << row[column];
        return out;
    }
    // Selects by item text, as the user would. An absent item gives indexOf -1, which is passed on
    // unchanged.
    static void Choose(Control& combo, const char* item) {
        combo.userSelect(static_cast<int>(combo.items().indexOf(QString::fromUtf8(item))));
    }
    // All-groups rows with every cell named by its column and row.
    void FillAllGroups(int rows) {
        for (int r = 0; r < rows; ++r) {
            QStringList row;
            for (int c = 0; c < form.NextGrid4.columnCount(); ++c)
                row << QStringLiteral("c%1r%2").arg(c).arg(r);
            row[GroupTable::Selected] = QStringLiteral("False");
            form.NextGrid4.addRow(row);
        }
    }
    QString GroupListPath() const { return form.GroupListFilePath(kLoginId); }
};

// column is the KeywordGrid column being checked, and written is the text every row must hold
// afterwards.
struct ApplyCase {
    const char* item;
    const char* value;   // typed in the value box
    const char* device;  // chosen in the device choice (nullptr: left on its prompt)
    int column;
    const char* written;
};

// Names each case in gtest output by its item and value.
void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.item << " " << c.value;
}

class ApplyToAll : public BulkEditor, public ::testing::WithParamInterface<ApplyCase> {};

// Button14 writes into all 120 rows whether they are ticked or not. Afterwards the 40 ticks must
// remain and the host must report no error.
TEST_P(ApplyToAll, WritesTheValueIntoEveryRowTickedOrNot) {
    const ApplyCase c = GetParam();
    Fill(form.NextGrid1, 120);
    Choose(form.ComboBox1, c.item);
    form.SetVal_Edit.setText(QString::fromUtf8(c.value));
    if (c.device) Choose(form.PCMOBILEComboBox, c.device);
    form.Button14.click();
    EXPECT_EQ(Column(form.NextGrid1, c.column), QStringList(120, QString::fromUtf8(c.written)));
    EXPECT_EQ(Column(form.NextGrid1, KeywordGrid::Selected).count(QStringLiteral("True")), 40);  // ticks stay
    EXPECT_TRUE(host.errors.isEmpty());
}

// Text that is not a valid number for its column, "abc" for target rank or "-5" for bid step,
// leaves the Fill values "2" and "10" in place. For the device item the value box is ignored. With
// no device chosen, the prompt text "PC/Mobile 선택" is written into every row.
INSTANTIATE_TEST_SUITE_P(
    OneGroupPage, ApplyToAll,
    ::testing::Values(ApplyCase{"가감액", "50", nullptr, KeywordGrid::BidStep, "50"},
                      ApplyCase{"최대값", "9000", nullptr, KeywordGrid::MaxBid, "9000"},
                      ApplyCase{"최소값", "80", nullptr, KeywordGrid::MinBid, "80"},
                      ApplyCase{"목표순위", "3", nullptr, KeywordGrid::TargetRank, "3"},
                      ApplyCase{"지역설정", "09680201", nullptr, KeywordGrid::Region, "09680201"},
                      // a number column takes no other text: the rows keep theirs
                      ApplyCase{"목표순위", "abc", nullptr, KeywordGrid::TargetRank, "2"},
                      ApplyCase{"가감액", "-5", nullptr, KeywordGrid::BidStep, "10"},
                      ApplyCase{"PC/Mobile선택", "값입력", "MOBILE", KeywordGrid::Device, "MOBILE"},
                      ApplyCase{"PC/Mobile선택", "값입력", nullptr, KeywordGrid::Device, "PC/Mobile 선택"}));

// The item choice starts on its prompt, so Button14 changes no row and logs one line on channel 0
// that names the prompt.
TEST_F(BulkEditor, ThePromptWritesNothingAndSaysWhy) {
    Fill(form.NextGrid1, 5);
    ASSERT_EQ(form.ComboBox1.selectedText(), QString::fromUtf8("설정 항목 선택"));
    form.SetVal_Edit.setText(QStringLiteral("7"));
    const auto before = form.NextGrid1.rows();
    form.Button14.click();
    EXPECT_EQ(form.NextGrid1.rows(), before);
    EXPECT_EQ(log.texts(0),
              QStringList{QString::fromUtf8("설정 항목을 선택하세요 - 변경 안함 [설정 항목 선택]")});
}

// On an empty table Button14 does nothing. Button15 logs that there is nothing to save and creates
// no option folder.
TEST_F(BulkEditor, AnEmptyTableIsANoOpAndItsSaveSaysThereIsNothing) {
    Choose(form.ComboBox1, "목표순위");
    form.SetVal_Edit.setText(QStringLiteral("3"));
    form.Button14.click();
    EXPECT_EQ(form.NextGrid1.rowCount(), 0);
    form.Button15.click();
    EXPECT_EQ(log.texts(0), QStringList{QString::fromUtf8("저장값 없음")});
    EXPECT_FALSE(QFileInfo::exists(OptionFolder(data.path())));
}

// The save goes to the option file named by the data folder, the login id and the first row's
// group, grp-1. The file holds four "||" for the four rows, and row 3 is written with its id, its
// keyword and the new target rank 3.
TEST_F(BulkEditor, SaveWritesTheFirstRowsGroupsOptionFile) {
    Fill(form.NextGrid1, 4);
    Choose(form.ComboBox1, "목표순위");
    form.SetVal_Edit.setText(QStringLiteral("3"));
    form.Button14.click();
    form.Button15.click();
    QFile file(OptionFilePath(data.path(), kLoginId, QStringLiteral("grp-1")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text.count(QStringLiteral("||")), 4);
    EXPECT_TRUE(text.contains(QStringLiteral("^nkw-3^키워드3^3^")));
}

TEST_F(BulkEditor, TheItemChoiceShowsTheValueBoxOrTheDeviceChoice) {
    struct Page {
        Control &item, &value, &device;
    };
    // The same rule is checked on both pages: choosing "PC/Mobile선택" hides the value box and shows
    // the device choice, and any other item reverses that.
    for (const Page& p : {Page{form.ComboBox1, form.SetVal_Edit, form.PCMOBILEComboBox},
                          Page{form.ComboBox3, form.SetVal_Edit2, form.PCMOBILEComboBox2}}) {
        EXPECT_TRUE(p.value.visible());
        EXPECT_FALSE(p.device.visible());
        Choose(p.item, "PC/Mobile선택");
        EXPECT_FALSE(p.value.visible()) << p.item.name().toStdString();
        EXPECT_TRUE(p.device.visible());
        Choose(p.item, "최대값");
        EXPECT_TRUE(p.value.visible());
        EXPECT_FALSE(p.device.visible());
    }
}

TEST_F(BulkEditor, TheFavoritesEditorWritesTheVisibleSlotsTable) {
    Fill(*form.FavoriteGrid(3), 6);
    Fill(*form.FavoriteGrid(4), 6);
    // Tab 3 is selected as a user would select it, so Button39 writes only into FavoriteGrid(3).
    // FavoriteGrid(4) keeps its empty max bids, and channel 2 logs the index of the tab used.
    form.NxPageControl2.userSelect(3);
    Choose(form.ComboBox3, "최대값");
    form.SetVal_Edit2.setText(QStringLiteral("7000"));
    form.Button39.click();
    EXPECT_EQ(Column(*form.FavoriteGrid(3), KeywordGrid::MaxBid), QStringList(6, QStringLiteral("7000")));
    EXPECT_EQ(Column(*form.FavoriteGrid(4), KeywordGrid::MaxBid), QStringList(6, QString()));
    EXPECT_EQ(log.texts(2), QStringList{QString::fromUtf8("현재 선택된 탭 인덱스: 3")});

    // setSelected leaves no tab selected. Button39 then reports the invalid index -1 through a
    // host message instead of writing anything.
    form.NxPageControl2.setSelected(-1);  // no tab shown
    form.Button39.click();
    EXPECT_EQ(host.messages, QStringList{QString::fromUtf8("잘못된 탭 인덱스: -1")});
}

TEST_F(BulkEditor, MovingTickedGroupsTwiceAddsThemTwiceAndSavesTheList) {
    FillAllGroups(4);
    for (int row : {1, 3}) form.NextGrid4.setCell(GroupTable::Selected, row, QStringLiteral("True"));
    const auto source = form.NextGrid4.rows();
    // Each Button24 click appends every ticked row of NextGrid4 to NextGrid5 without removing
    // duplicates, so two clicks give rows 1, 3, 1, 3. The copies arrive unticked with an extra
    // empty Note cell, and the source rows stay as they were.
    form.Button24.click();
    form.Button24.click();
    ASSERT_EQ(form.NextGrid5.rowCount(), 4);
    EXPECT_EQ(form.NextGrid4.rows(), source);  // the source stays, still ticked
    const int from[] = {1, 3, 1, 3};
    for (int r = 0; r < 4; ++r) {
        QStringList expected = source[static_cast<size_t>(from[r])];
        expected[GroupTable::Selected] = QStringLiteral("False");
        expected << QString();  // Note
        EXPECT_EQ(form.NextGrid5.rows()[static_cast<size_t>(r)], expected) << r;
    }
    // The saved group list, read back from its file, must equal the table on screen.
    GroupTable reread{true};
    ASSERT_TRUE(LoadGridTextFile(reread, GroupListPath()));
    EXPECT_EQ(reread.rows(), form.NextGrid5.rows());
}

TEST_F(BulkEditor, DeletingTickedGroupsSavesAlsoWhenNoneIsTicked) {
    FillAllGroups(3);
    for (int row = 0; row < 3; ++row)
        form.NextGrid4.setCell(GroupTable::Selected, row, QStringLiteral("True"));
    // All three rows are copied unticked. The list file is then removed, so the next check proves
    // that Button1 writes the file again even when it deletes nothing.
    form.Button24.click();
    QFile::remove(GroupListPath());
    form.Button1.click();  // none ticked
    EXPECT_EQ(form.NextGrid5.rowCount(), 3);
    EXPECT_TRUE(QFileInfo::exists(GroupListPath()));

    // Ticking rows 0 and 2 and deleting them leaves source row 1, whose group name cell reads
    // "c5r1".
    for (int row : {0, 2}) form.NextGrid5.setCell(GroupTable::Selected, row, QStringLiteral("True"));
    form.Button1.click();
    ASSERT_EQ(form.NextGrid5.rowCount(), 1);
    EXPECT_EQ(form.NextGrid5.cell(GroupTable::GroupName, 0), QStringLiteral("c5r1"));
    GroupTable reread{true};
    ASSERT_TRUE(LoadGridTextFile(reread, GroupListPath()));
    EXPECT_EQ(reread.rows(), form.NextGrid5.rows());
}

}  // namespace
