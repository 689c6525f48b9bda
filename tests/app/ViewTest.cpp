// The view builds from the model and binds both ways. Runs offscreen; set VELBRIN_VIEW_SHOTS to a
// folder to also save a picture of every page there.
#include "api/AlertWebhook.h"
#include "app/model/TForm3.h"
#include "app/qt/DesktopAlerts.h"
#include "app/qt/MainWindow.h"
#include "app/qt/TableViews.h"
#include "app/qt/ViewFont.h"
#include "common/Log.h"
#include "common/SharedState.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProgramState.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <thread>

using namespace velbrin;

namespace {

struct ViewFixture : ::testing::Test {
    TForm3 form;
    MainWindow window{form};
    // Looks a widget up by object name anywhere under the window and returns null when none has
    // that name and type, so every caller asserts on the result before using it.
    template <class W>
    W* find(const char* name) {
        return window.findChild<W*>(QString::fromUtf8(name));
    }
};

// The group's keywords as a loop cycle reloads them on its thread: clear, add the rows, write the options,
// all under one hold. `first` numbers the keywords, `bid` is this cycle's bid.
void ReloadOnWorker(KeywordGrid& grid, int rows, int first, int bid) {
    // The reload runs on a thread of its own and is joined before returning, so the captured
    // references stay valid. The view sees the changes only through the UI thread, which is why
    // every caller processes events before reading the widgets.
    std::thread loop([&] {
        auto held = grid.hold();
        grid.clear();
        for (int i = 0; i < rows; ++i) {
            // Sized to ColumnCount so the three columns set below can be indexed; every other
            // column stays an empty string.
            QStringList row(KeywordGrid::ColumnCount);
            row[KeywordGrid::KeywordId] = QStringLiteral("nkw-%1").arg(first + i);
            row[KeywordGrid::Keyword] = QStringLiteral("키워드 %1").arg(first + i);
            // Each row's bid is the cycle's bid plus its index: with bid 200, row 150 holds 350,
            // the value the first editing test reads back.
            row[KeywordGrid::BidAmt] = QString::number(bid + i);
            grid.addRow(row);
        }
        // The target rank goes in a second pass after all rows exist, so the fixture's editor
        // opens on "5".
        for (int i = 0; i < rows; ++i) grid.setCell(KeywordGrid::TargetRank, i, QStringLiteral("5"));
    });
    loop.join();
}

// The keyword table of the one-group loop, scrolled down, with a row selected and a cell being edited.
struct EditingFixture : ViewFixture {
    // 300 rows are enough that row 150 lies well below the first screen, so the scroll position
    // checked by the tests is not zero.
    static constexpr int kRows = 300;
    static constexpr int kRow = 150;
    QTableView* grid = nullptr;
    // A QPointer turns null when the editor is deleted, so editing() can tell a view reset apart
    // from an editor that is still open.
    QPointer<QLineEdit> editor;
    int scrolled = 0;

    void SetUp() override {
        window.show();
        // The page holding NextGrid1 is made current first, so the table is laid out when rows are
        // selected and scrolled.
        form.NxPageControl1.setSelected(2);
        ReloadOnWorker(form.NextGrid1, kRows, 0, 100);
        QApplication::processEvents();
        grid = find<QTableView>("NextGrid1");
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->model()->rowCount(), kRows);
        grid->selectRow(kRow);
        grid->verticalScrollBar()->setValue(kRow - 10);
        // The value is read back from the bar rather than assumed to be kRow - 10, and the next
        // line makes sure it really moved.
        scrolled = grid->verticalScrollBar()->value();
        ASSERT_GT(scrolled, 0);
        grid->edit(grid->model()->index(kRow, KeywordGrid::TargetRank));
        // The delegate's editor is a child of the viewport, found there rather than through the
        // window's names.
        editor = grid->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->text(), QStringLiteral("5"));
        // Only the editor holds "7"; the table's cell stays "5" until the edit is committed.
        editor->setText(QStringLiteral("7"));  // typed, not committed yet
    }
    // True only while the same editor object still sits at the edited cell and is shown; a reset
    // that deletes or hides it makes this false.
    bool editing() const {
        return editor && grid->indexWidget(grid->model()->index(kRow, KeywordGrid::TargetRank)) == editor &&
               editor->isVisible();
    }
};

}  // namespace

// Same ids, new bids: the view must take the new values without dropping the open editor, its
// uncommitted text, the selection or the scroll.
TEST_F(EditingFixture, LoopReloadWithTheSameKeywordsKeepsTheEditorSelectionAndScroll) {
    ReloadOnWorker(form.NextGrid1, kRows, 0, 200);
    QApplication::processEvents();
    EXPECT_EQ(grid->model()->index(kRow, KeywordGrid::BidAmt).data().toString(), QString::number(200 + kRow));
    EXPECT_TRUE(editing());
    EXPECT_EQ(editor->text(), QStringLiteral("7"));
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(kRow, {}));
    EXPECT_EQ(grid->verticalScrollBar()->value(), scrolled);

    // The typed value is the user's until committed; then it is the table's.
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(form.NextGrid1.cell(KeywordGrid::TargetRank, kRow), QStringLiteral("7"));
}

TEST_F(EditingFixture, LoopReloadWithOtherKeywordsResetsTheView) {
    // Passing kRows as the first number gives ids nkw-300 to nkw-599, none shared with before, so
    // row 150 now shows nkw-450.
    ReloadOnWorker(form.NextGrid1, kRows, kRows, 200);
    QApplication::processEvents();
    EXPECT_EQ(grid->model()->index(kRow, KeywordGrid::KeywordId).data().toString(),
              QStringLiteral("nkw-%1").arg(kRows + kRow));
    EXPECT_FALSE(editing());
    EXPECT_FALSE(grid->selectionModel()->isRowSelected(kRow, {}));
}

TEST_F(ViewFixture, LogAndTableViewsUseTheKoreanFaceForEveryLine) {
    // Skipped when the family is missing, since QFontInfo would then report whatever fallback face
    // was chosen.
    if (!QFontDatabase::hasFamily(TextFontFamily())) GTEST_SKIP() << "Noto Sans CJK KR is not installed";
    for (const char* name : {"log", "log2", "NextGrid1", "NextGrid3", "NextGrid100"}) {
        QWidget* view = find<QWidget>(name);
        ASSERT_NE(view, nullptr) << name;
        EXPECT_EQ(QFontInfo(view->font()).family(), TextFontFamily()) << name;
    }
    auto* grid = find<QTableView>("NextGrid1");
    EXPECT_EQ(QFontInfo(grid->horizontalHeader()->font()).family(), TextFontFamily());
}

TEST_F(ViewFixture, SixPagesWithTheirCaptions) {
    auto* pages = find<QTabWidget>("NxPageControl1");
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->count(), 6);
    EXPECT_EQ(form.NxPageControl1.items().size(), 6);
    // Every caption must equal the model's item text exactly, trailing spaces included, as the
    // next line shows for the last page.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pages->tabText(i), form.NxPageControl1.items()[i]);
    EXPECT_EQ(pages->tabText(5), QStringLiteral("  서비스 신청            "));

    // The title, favorites pages and button states below are checked only after FormCreate and
    // show.
    form.FormCreate();
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velbrin5 V.24.A1"));
    auto* favorites = find<QTabWidget>("NxPageControl2");
    ASSERT_NE(favorites, nullptr);
    ASSERT_EQ(favorites->count(), 10);
    EXPECT_EQ(favorites->tabText(9), QStringLiteral("즐겨찾기 10"));
    EXPECT_EQ(find<QCheckBox>("CheckBox109")->text(), QStringLiteral("즐겨찾기 10"));
    EXPECT_TRUE(find<QPushButton>("Button2")->isHidden());
    EXPECT_FALSE(find<QPushButton>("Button16")->isHidden());
    EXPECT_FALSE(find<QPushButton>("Button17")->isEnabled());
    EXPECT_NE(window.browserHost(), nullptr);
    EXPECT_EQ(find<QLineEdit>("AddressEdt")->text(), form.AddressEdt.text());

    const QString shots = qEnvironmentVariable("VELBRIN_VIEW_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        for (int i = 0; i < pages->count(); ++i) {
            // Each page is made current and events are processed so it is painted before the grab.
            pages->setCurrentIndex(i);
            QApplication::processEvents();
            EXPECT_TRUE(window.grab().save(QDir(shots).filePath(QStringLiteral("page%1.png").arg(i))));
        }
    }
    // Picking a page in the view is the model's selection.
    pages->setCurrentIndex(3);
    EXPECT_EQ(form.NxPageControl1.selected(), 3);
}

TEST_F(ViewFixture, TickingDebugModeInTheWidgetReachesTheModelAndTheLog) {
    auto* box = find<QCheckBox>("CheckBox2");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Debug Mode"));
    // One click flips the widget, the model's box and the DebugMode flag together. Only the log's
    // ending after the bracket is compared, so whatever comes before it on the line does not
    // matter.
    box->click();
    EXPECT_TRUE(form.CheckBox2.checked());
    EXPECT_TRUE(DebugMode.load());
    auto* log = find<QPlainTextEdit>("log");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->toPlainText().endsWith(QStringLiteral("] Debug On")));
    box->click();
    EXPECT_FALSE(DebugMode.load());
    EXPECT_TRUE(log->toPlainText().endsWith(QStringLiteral("] Debug Off")));
}

TEST_F(ViewFixture, TypingInAnEditChangesTheModelAndUpDownSteps) {
    auto* edit = find<QLineEdit>("BasciWaitTimeEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    // Selecting all first makes the typed "25" replace "10" instead of being appended to it.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("25"));
    EXPECT_EQ(form.BasciWaitTimeEdit.text(), QStringLiteral("25"));
    // Stepping the model by 1 takes 25 to 26, and the widget must follow without any typing.
    form.BasciWaitTimeEdit.step(1);
    EXPECT_EQ(edit->text(), QStringLiteral("26"));
}

TEST_F(ViewFixture, WorkerChangesReachTheWidgetsThroughTheUiThread) {
    auto* stop = find<QPushButton>("Button17");
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isEnabled());
    // Both changes are made from a non-UI thread; the widgets are checked only after the join and
    // an event pass. The line logged on channel 1 is expected to appear in the log2 view.
    std::thread worker([this] {
        form.Button17.setEnabled(true);
        logw(QStringLiteral("from a worker"), 1);
    });
    worker.join();
    QApplication::processEvents();
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(find<QPlainTextEdit>("log2")->toPlainText().endsWith(QStringLiteral("] from a worker")));
}

TEST_F(ViewFixture, TablesShowCaptionsHiddenColumnsDeviceChoiceAndMaskedPasswords) {
    auto* grid = find<QTableView>("NextGrid1");
    ASSERT_NE(grid, nullptr);
    EXPECT_TRUE(grid->isColumnHidden(KeywordGrid::AdgroupId));
    EXPECT_TRUE(grid->isColumnHidden(KeywordGrid::RankBid1));
    EXPECT_FALSE(grid->isColumnHidden(KeywordGrid::Keyword));
    EXPECT_EQ(grid->model()->headerData(KeywordGrid::Keyword, Qt::Horizontal).toString(),
              QStringLiteral("키워드 명칭"));
    EXPECT_EQ(grid->horizontalHeader()->height(), 30);
    auto* device = qobject_cast<DeviceDelegate*>(grid->itemDelegateForColumn(KeywordGrid::Device));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(DeviceDelegate::Choices(),
              (QStringList{QStringLiteral("PC/Mobile선택"), QStringLiteral("PC"), QStringLiteral("Mobile")}));

    // An empty row is enough for setData below to write through the view's model into the form's
    // grid.
    form.NextGrid1.addRow({});
    QApplication::processEvents();
    const QModelIndex cell = grid->model()->index(0, KeywordGrid::TargetRank);
    EXPECT_TRUE(grid->model()->setData(cell, QStringLiteral("3"), Qt::EditRole));
    EXPECT_EQ(form.NextGrid1.cell(KeywordGrid::TargetRank, 0), QStringLiteral("3"));

    // A rank of 0 reads "미노출", a bid held at the maximum is marked; the cells keep their values.
    form.NextGrid1.setCell(KeywordGrid::CurrentRank, 0, QStringLiteral("0"));
    form.NextGrid1.setCell(KeywordGrid::BidAmt, 0, QStringLiteral("5000"));
    form.NextGrid1.setCell(KeywordGrid::MaxBid, 0, QStringLiteral("5000"));
    QApplication::processEvents();
    for (int column : {KeywordGrid::CurrentRank, KeywordGrid::BidAmt})
        ASSERT_NE(qobject_cast<KeywordCellDelegate*>(grid->itemDelegateForColumn(column)), nullptr) << column;
    EXPECT_EQ(KeywordCellDelegate::ShownText(grid->model()->index(0, KeywordGrid::CurrentRank)),
              QStringLiteral("미노출"));
    EXPECT_EQ(KeywordCellDelegate::ShownText(grid->model()->index(0, KeywordGrid::BidAmt)),
              QStringLiteral("5000 (최대)"));
    EXPECT_EQ(form.NextGrid1.cell(KeywordGrid::CurrentRank, 0), QStringLiteral("0"));

    auto* accounts = find<QTableView>("NextGrid_IDLIST");
    ASSERT_NE(accounts, nullptr);
    // Five cells: column 2 is the password, shown masked, and column 4 is expected hidden.
    form.NextGrid_IDLIST.addRow({QStringLiteral("TRUE"), QStringLiteral("id"), QStringLiteral("secret"),
                                 QStringLiteral("1"), QString()});
    QApplication::processEvents();
    auto* secret = qobject_cast<SecretDelegate*>(accounts->itemDelegateForColumn(2));
    ASSERT_NE(secret, nullptr);
    // The six-character "secret" comes out as eight stars.
    EXPECT_EQ(secret->displayText(QStringLiteral("secret"), QLocale()), QStringLiteral("********"));
    EXPECT_TRUE(accounts->isColumnHidden(4));
}

TEST_F(ViewFixture, ClickOnAnAccountRowReachesItsHandler) {
    window.show();
    // The accounts page is made current so the table is laid out and visualRect gives a real area
    // to click.
    form.NxPageControl1.setSelected(1);
    form.NextGrid_IDLIST.addRow({QStringLiteral("TRUE"), QStringLiteral("first"), QStringLiteral("pw1"),
                                 QStringLiteral("1"), QString()});
    form.NextGrid_IDLIST.addRow({QStringLiteral("TRUE"), QStringLiteral("second"), QStringLiteral("pw2"),
                                 QStringLiteral("0"), QString()});
    form.loginCheckBox.setChecked(true);
    QApplication::processEvents();
    auto* accounts = find<QTableView>("NextGrid_IDLIST");
    ASSERT_NE(accounts, nullptr);
    // Row 1, column 1 is the "second" account's id cell; an empty rectangle would mean the click
    // lands nowhere.
    const QRect cell = accounts->visualRect(accounts->model()->index(1, 1));
    ASSERT_FALSE(cell.isEmpty());
    QTest::mouseClick(accounts->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(form.Edit4.text(), QStringLiteral("second"));
    EXPECT_FALSE(form.loginCheckBox.checked());
    auto* password = find<QLineEdit>("Edit5");
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
}

TEST_F(ViewFixture, ClosePromptCancelKeepsTheWindowOpen) {
    window.show();
    QString asked;
    bool hadIcon = true;
    // The zero-delay timer fires inside the modal loop that close() opens. It checks that the box
    // offers Yes, then presses Cancel, so close() returns false and the window stays shown.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked = box->text();
        hadIcon = box->icon() != QMessageBox::NoIcon;
        ASSERT_NE(box->button(QMessageBox::Yes), nullptr);
        box->button(QMessageBox::Cancel)->click();
    });
    EXPECT_FALSE(window.close());
    EXPECT_EQ(asked, QStringLiteral("프로그램 종료"));
    EXPECT_FALSE(hadIcon);
    EXPECT_TRUE(window.isVisible());
}

// Without a session bus (so no notification service) and without a tray the window runs on: one log
// line for each, no error box, and the alerts still reach the tray's text.
TEST(DesktopAlertsWithoutDesktop, RunOnWithOneLogLineEachAndNoErrorBox) {
    // Points the session bus at a socket path that does not exist, so no notification service can
    // be reached.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velbrin-view-test-bus");
    velbrin::testing::LogCapture log;
    TForm3 form;
    MainWindow window{form};
    DesktopAlerts desktop(form, &window);
    EXPECT_FALSE(desktop.hasTray());
    RaiseAlert(AlertKind::CaptchaPause, QStringLiteral("보안문자 입력 하세요"));
    RaiseAlert(AlertKind::BidsRefused, QStringLiteral("입찰 거부"));
    // The alerts reach the window queued, so they are handled during this wait.
    QTest::qWait(300);  // the alerts come to the window queued
    EXPECT_TRUE(desktop.toolTip().contains(QStringLiteral("입찰 거부"))) << desktop.toolTip().toStdString();
    // Exactly two lines on the alerts channel: one for the missing notification service and one
    // for the missing tray.
    EXPECT_EQ(log.texts(LogChannel::Alerts),
              (QStringList{
                  QStringLiteral("데스크톱 알림 없음 (세션 버스 없음) - 알림은 로그와 웹훅으로만 보냅니다"),
                  QStringLiteral("시스템 트레이 없음 - 트레이 아이콘 없이 실행합니다")}));
    // No top-level widget may be a message box.
    for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_EQ(qobject_cast<QMessageBox*>(w), nullptr);
    EXPECT_EQ(desktop.notificationsAccepted(), 0);
}

int main(int argc, char** argv) {
    // Offscreen is used only when the caller has not already chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object must exist before any widget is built, and the tests create widgets
    // in their fixtures.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    velbrin::testing::GuardProgramStateAroundEachTest();
    return RUN_ALL_TESTS();
}
