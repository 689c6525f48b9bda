// Bad text in every number box of the window while the three loops run and BZ is armed: empty,
// negative, huge, not digits, full-width digits, Korean. Nothing crashes, every bid keeps its row's
// limits, the loops live on, and the log names the box and its text; a mended box is read again.
#include "AllLoopsFixture.h"

#include <gtest/gtest.h>

namespace velbrin::testing {
namespace {

const char* const kBadTexts[] = {"", "-5", "99999999999999999999", "7x", "１２", "삼"};

// A number box and the good text it gets back after each bad one; `negative` when a negative number is
// a good text for it (balances and the floor).
struct Box {
    Control TForm3::*box;
    const char* good;
    bool negative = false;
};

// The setting editors: the value box, the item it is written for and how it is applied.
struct EditorBox {
    Control TForm3::*item;
    Control TForm3::*value;
    void (TForm3::*apply)();
    const char* itemText;
    int column;
    const char* good;  // a value within the rows' limits
};

class BadInput : public AllLoops {
  protected:
    void SetUp() override {
        AllLoops::SetUp();
        if (HasFatalFailure()) return;
        StartAllLoops(60, 1);
        if (HasFatalFailure()) return;
        form.RunTimeCheckBox.setChecked(true);
        form.RunStartTime.setText(QStringLiteral("0"));
        form.RunEndTime.setText(QStringLiteral("24"));
        NextMinute();
        ArmBz();
    }
    bool Named(const Control& box, const QString& text) const {
        const QString name = QStringLiteral("입력값 오류 - ") + box.name();
        const QString value = QStringLiteral(" [") + text + QStringLiteral("]: ");
        for (const QString& line : log_->texts())
            if (line.startsWith(name) && line.contains(value)) return true;
        return false;
    }
};

TEST_F(BadInput, EveryNumberBoxWhileTheLoopsRun) {
    const Box boxes[] = {
        {&TForm3::BasciWaitTimeEdit, "60"},
        {&TForm3::BidWaitTimeSec, "60"},
        {&TForm3::LabelWaitTimeEdit, "60"},
        {&TForm3::RunStartTime, "0"},
        {&TForm3::RunEndTime, "24"},
        {&TForm3::BizMoneyCheckVal, "-100", true},
        {&TForm3::BizMoneyWaitTime, "1"},
        {&TForm3::GroupTargerRank, "2"},
        {&TForm3::MaxMoney, "3000"},
        {&TForm3::MinMoney, "100"},
        {&TForm3::MultiAddSubMoney, "10"},
        {&TForm3::BZTimeStart, "0"},
        {&TForm3::BZTimeEnd, "24"},
        {&TForm3::BzTime, "1"},
        {&TForm3::BZMaxWaitCnt, "3"},
        {&TForm3::BzRankCheckWaitTime, "10"},
        {&TForm3::BeforeBizMoneyText, "0", true},  // the last balance BZ saw; the user may type in it
        {&TForm3::BZMoneySet1, "2000"},
        {&TForm3::BZMoneySet2, "100000000"},
        {&TForm3::OffWaitTime1, "60"},
        {&TForm3::OffWaitTime2, "10"},
    };
    for (const Box& b : boxes) {
        Control& box = form.*b.box;
        for (const char* bad : kBadTexts) {
            const QString text = QString::fromUtf8(bad);
            SCOPED_TRACE(box.name().toStdString() + " [" + bad + "]");
            log_->clear();
            server_->clearRequests();
            box.setText(text);
            // A minute: every loop starts a cycle, the balance is checked and BZ ticks.
            NextMinute();
            if (HasFatalFailure()) return;
            const bool good = b.negative && text == QStringLiteral("-5");
            EXPECT_EQ(Named(box, text), !good);
            CheckBids();
            // A balance check stops at a wait that is no number, as the error report shows.
            if (b.box != &TForm3::BizMoneyWaitTime) {
                EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
            }
            host.errors.clear();
            box.setText(QString::fromUtf8(b.good));
            for (LoopThread* loop : form.Loops()) EXPECT_GT(loop->tag(), 0);
        }
    }
    // Mended boxes: the loops bid again within the limits and BZ ticks on.
    log_->clear();
    server_->clearRequests();
    for (int minute = 0; minute < 5; ++minute) NextMinute();
    EXPECT_GT(CheckBids(), 0);
    EXPECT_FALSE(log_->contains(QStringLiteral("입력값 오류 - ")));
    EXPECT_TRUE(log_->contains(QStringLiteral("BZ Timer Function Start")));
    for (LoopThread* loop : form.Loops()) EXPECT_FALSE(loop->stopped());
}

TEST_F(BadInput, TheSettingEditorsWriteNoBadNumber) {
    const EditorBox editors[] = {
        {&TForm3::ComboBox1, &TForm3::SetVal_Edit, &TForm3::Button14Click, "최대값", KeywordGrid::MaxBid,
         "3000"},
        {&TForm3::ComboBox1, &TForm3::SetVal_Edit, &TForm3::Button14Click, "최소값", KeywordGrid::MinBid,
         "100"},
        {&TForm3::ComboBox1, &TForm3::SetVal_Edit, &TForm3::Button14Click, "목표순위",
         KeywordGrid::TargetRank, "2"},
        {&TForm3::ComboBox1, &TForm3::SetVal_Edit, &TForm3::Button14Click, "가감액", KeywordGrid::BidStep,
         "10"},
        {&TForm3::ComboBox3, &TForm3::SetVal_Edit2, &TForm3::Button39Click, "최대값", KeywordGrid::MaxBid,
         "3000"},
        {&TForm3::ComboBox3, &TForm3::SetVal_Edit2, &TForm3::Button39Click, "최소값", KeywordGrid::MinBid,
         "100"},
        {&TForm3::ComboBox3, &TForm3::SetVal_Edit2, &TForm3::Button39Click, "목표순위",
         KeywordGrid::TargetRank, "2"},
        {&TForm3::ComboBox3, &TForm3::SetVal_Edit2, &TForm3::Button39Click, "가감액", KeywordGrid::BidStep,
         "10"},
    };
    for (const EditorBox& e : editors) {
        Control& value = form.*e.value;
        Control& item = form.*e.item;
        item.userSelect(static_cast<int>(item.items().indexOf(QString::fromUtf8(e.itemText))));
        KeywordGrid& table = e.value == &TForm3::SetVal_Edit ? form.NextGrid1 : *form.FavoriteGrid(0);
        for (const char* bad : kBadTexts) {
            const QString text = QString::fromUtf8(bad);
            SCOPED_TRACE(value.name().toStdString() + " " + e.itemText + " [" + bad + "]");
            log_->clear();
            server_->clearRequests();
            value.setText(text);
            QStringList before;
            for (const QStringList& row : table.rows()) before << row.value(e.column);
            (form.*e.apply)();
            QStringList after;
            for (const QStringList& row : table.rows()) after << row.value(e.column);
            EXPECT_EQ(after, before);
            EXPECT_TRUE(Named(value, text));
            NextMinute();
            if (HasFatalFailure()) return;
            CheckBids();
        }
        // A good value is written into every row, as typed.
        value.setText(QString::fromUtf8(e.good));
        (form.*e.apply)();
        for (const QStringList& row : table.rows()) EXPECT_EQ(row.value(e.column), QString::fromUtf8(e.good));
    }
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace velbrin::testing
