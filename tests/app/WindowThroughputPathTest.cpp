// Three loops of one account started from their pages with [Network] Concurrency 8, the ad centre's
// limit at the request budget, with and without BatchBids: each loop's log reads keyword after keyword
// as one at a time does, and a stop or the window's close in the middle of a pass leaves nothing that
// still reaches the ad centre. Run under xvfb-run.
#include "WindowProgram.h"
#include "app/model/Selections.h"
#include "bidding/KeywordOptions.h"
#include "common/Endpoints.h"
#include "common/Wait.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <set>
#include <string>
#include <vector>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::AddKeywordOption;
using velbrin::testing::kBidPage;
using velbrin::testing::Q;
using velbrin::testing::WaitUntil;

namespace {

constexpr int kGroupPage = 3;      // "그룹 입찰 설정"
constexpr int kFavoritesPage = 4;  // "즐겨찾기 입찰"
constexpr int kBudget = 15;        // calls a second, the program's and the ad centre's
constexpr int kServerMs = 40;      // a preview or a bid update takes this long at the ad centre
constexpr int kBasicRows = 24;     // keywords of the bulk group the one-group loop bids
const QString kPause = QStringLiteral("2");

// The channels of the three loops: one-group, group, favorites.
constexpr int kChannels[] = {static_cast<int>(LogChannel::Basic), static_cast<int>(LogChannel::MultiGroup),
                             static_cast<int>(LogChannel::Favorites)};

// The keyword a line of a pass's turn names: its rank or one step of its bid; "" for another line.
QString KeywordOfTurnLine(const QString& text, bool* rankLine) {
    static const QRegularExpression rank(QStringLiteral("^\\[(.+)\\] 현재순위 \\[-?\\d+\\]$"));
    static const QRegularExpression step(
        QStringLiteral("^(?:키워드\\[(.+?)\\] ?입찰(?:전|후)\\[|\\*{15} 입찰성공 \\[(.+?)\\]\\[|#{15} "
                       "입찰실패 \\[(.+?)\\]\\[)"));
    *rankLine = false;
    if (const auto m = rank.match(text); m.hasMatch()) {
        *rankLine = true;
        return m.captured(1);
    }
    if (const auto m = step.match(text); m.hasMatch())
        for (int i = 1; i <= 3; ++i)
            if (!m.captured(i).isEmpty()) return m.captured(i);
    return {};
}

class WindowThroughputPath : public velbrin::testing::WindowSuite {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SignedIn());
        server->setServerTime(kServerMs);
        server->setRequestLimit(kBudget);
    }
    void TearDown() override {
        StopTheLoops();
        server->setRequestLimit(0);
        server->setServerTime(0);
        WindowSuite::TearDown();
    }

    static void UseNetwork(bool batchBids) {
        Endpoints e = CurrentEndpoints();
        e.RequestsPerSecond = kBudget;
        e.Concurrency = 8;
        e.BatchBids = batchBids;
        SetCurrentEndpoints(e);
    }

    // The one-group loop on the bulk group, its first keywords with targets, from its page's button.
    static void StartTheOneGroupLoop() {
        const sandbox::GroupInfo bulk = *server->groupNamed("대량 키워드");
        const std::vector<sandbox::KeywordInfo> words = server->keywords(bulk.id);
        KeywordGrid options;
        for (int i = 0; i < kBasicRows; ++i)
            AddKeywordOption(options, bulk.id, words[i].id, Q(words[i].keyword), 1 + i % 5);
        SaveKeywordOptions(form->DataFolder(), options, Q(sandbox::kAdvertiserLoginId), Q(bulk.id));
        ShowPage(kBidPage);
        Pick("Campaign_ComboBox", QStringLiteral("파워링크#2 브랜드"));
        Pick("Group_ComboBox", QStringLiteral("대량 키워드"));
        auto* grid = Widget<QTableView>("NextGrid1");
        ASSERT_TRUE(WaitUntil([&] { return grid->model()->rowCount() > kBasicRows; }, 20s));
        auto* wait = Widget<QLineEdit>("BasciWaitTimeEdit");
        wait->selectAll();
        QTest::keyClicks(wait, kPause);
        QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([] { return !form->BasicLoop.stopped(); }, 10s));
    }

    // The group loop on "의류 메인", moved into the bid list, every keyword to rank 2 on PC.
    static void StartTheGroupLoop() {
        ShowPage(kGroupPage);
        auto* list = Widget<QTableView>("NextGrid5");
        if (list->model()->rowCount() == 0) {
            auto* all = Widget<QTableView>("NextGrid4");
            ASSERT_TRUE(WaitUntil([&] { return all->model()->rowCount() > 0; }, 20s));
            int row = -1;
            for (int r = 0; r < all->model()->rowCount(); ++r)
                if (all->model()->index(r, GroupTable::GroupName).data().toString() ==
                    QStringLiteral("의류 메인"))
                    row = r;
            ASSERT_GE(row, 0);
            const QModelIndex tick = all->model()->index(row, GroupTable::Selected);
            all->scrollTo(tick);
            all->setFocus();
            all->setCurrentIndex(tick);
            QTest::keyClick(all, Qt::Key_Space);
            QTest::mouseClick(Widget<QPushButton>("Button24"), Qt::LeftButton);  // "선택이동[입찰]"
            ASSERT_TRUE(WaitUntil([&] { return list->model()->rowCount() == 1; }, 10s));
        }
        auto* defaults = Widget<QCheckBox>("Multi_BasicCheckBox");
        if (!defaults->isChecked()) QTest::mouseClick(defaults, Qt::LeftButton);
        auto* target = Widget<QLineEdit>("GroupTargerRank");
        target->selectAll();
        QTest::keyClicks(target, QStringLiteral("2"));
        Pick("PCMobileSelect", QStringLiteral("PC"));
        QTest::mouseClick(Widget<QPushButton>("Button32"), Qt::LeftButton);  // "그룹 입찰 실행"
        ASSERT_TRUE(WaitUntil([] { return !form->GroupLoop.stopped(); }, 10s));
    }

    // The favorites loop on label A's slot, its keywords with targets, from its page's button.
    static void StartTheFavoritesLoop() {
        const auto labels = server->labels();
        KeywordGrid options;
        for (const auto& c : server->campaigns())
            for (const auto& g : server->groups(c.id))
                for (const auto& k : server->keywords(g.id))
                    if (k.labelId == labels[0].id) AddKeywordOption(options, g.id, k.id, Q(k.keyword), 1);
        SaveKeywordOptions(form->DataFolder(), options, Q(sandbox::kAdvertiserLoginId), Q(labels[0].id));
        ShowPage(kFavoritesPage);
        QTest::mouseClick(Widget<QPushButton>("Button34"), Qt::LeftButton);  // "즐겨찾기" reload
        auto* grid = Widget<QTableView>("NextGrid100");
        ASSERT_TRUE(WaitUntil([&] { return grid->model()->rowCount() == 4; }, 30s));
        auto* tick = Widget<QCheckBox>("CheckBox100");
        if (!tick->isChecked()) QTest::mouseClick(tick, Qt::LeftButton, {}, QPoint(8, tick->height() / 2));
        auto* pause = Widget<QLineEdit>("LabelWaitTimeEdit");
        pause->selectAll();
        QTest::keyClicks(pause, kPause);
        QTest::mouseClick(Widget<QPushButton>("Button36"), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([] { return !form->LabelLoop.stopped(); }, 10s));
    }

    static void StartTheThreeLoops(bool batchBids) {
        UseNetwork(batchBids);
        log->clear();
        ASSERT_NO_FATAL_FAILURE(StartTheOneGroupLoop());
        ASSERT_NO_FATAL_FAILURE(StartTheGroupLoop());
        ASSERT_NO_FATAL_FAILURE(StartTheFavoritesLoop());
    }

    // The keywords whose rank each loop's log has shown.
    static std::set<QString> RanksShown(int channel) {
        std::set<QString> shown;
        bool rank = false;
        for (const QString& text : log->texts(channel)) {
            const QString keyword = KeywordOfTurnLine(text, &rank);
            if (rank) shown.insert(keyword);
        }
        return shown;
    }

    // Each loop's lines of a keyword's turn come together, after its rank, as one at a time writes them:
    // no step of one keyword among another's.
    // `wholePasses`: every loop has bid, so the reading is not vacuous.
    static void ExpectTurnsReadOneAfterAnother(bool wholePasses) {
        for (const int channel : kChannels) {
            QString turn;
            int steps = 0;
            bool rank = false;
            for (const QString& text : log->texts(channel)) {
                const QString keyword = KeywordOfTurnLine(text, &rank);
                if (keyword.isEmpty()) continue;
                if (rank) {
                    turn = keyword;
                    continue;
                }
                ++steps;
                EXPECT_EQ(keyword.toStdString(), turn.toStdString())
                    << "channel " << channel << ": " << text.toStdString();
            }
            if (wholePasses) {
                EXPECT_GT(steps, 0) << "channel " << channel << " bid nothing";
            }
        }
    }

    // No request reaches the ad centre once the loops are stopped.
    static void ExpectNothingAfterwards() {
        const std::size_t sent = server->requests().size();
        QTest::qWait(1500);
        EXPECT_EQ(server->requests().size(), sent);
    }

    static void RunStopAndClose(bool batchBids) {
        ASSERT_NO_FATAL_FAILURE(StartTheThreeLoops(batchBids));
        // A whole pass of each loop.
        EXPECT_TRUE(WaitUntil([] { return RanksShown(kChannels[0]).size() >= kBasicRows; }, 120s));
        EXPECT_TRUE(WaitUntil([] { return RanksShown(kChannels[1]).size() >= 5; }, 60s));
        EXPECT_TRUE(WaitUntil([] { return RanksShown(kChannels[2]).size() >= 4; }, 60s));
        // Stopped from the three buttons while the one-group pass is under way.
        const qsizetype lines = log->texts(kChannels[0]).size();
        ASSERT_TRUE(WaitUntil([&] { return log->texts(kChannels[0]).size() > lines + 3; }, 30s));
        ShowPage(kBidPage);
        QTest::mouseClick(Widget<QPushButton>("Button17"), Qt::LeftButton);
        ShowPage(kGroupPage);
        QTest::mouseClick(Widget<QPushButton>("Button33"), Qt::LeftButton);
        ShowPage(kFavoritesPage);
        QTest::mouseClick(Widget<QPushButton>("Button38"), Qt::LeftButton);
        EXPECT_TRUE(WaitUntil(
            [] {
                return form->BasicLoop.stopped() && form->GroupLoop.stopped() && form->LabelLoop.stopped();
            },
            60s));
        ExpectNothingAfterwards();
        ExpectTurnsReadOneAfterAnother(true);
        program->ExpectNoErrorReports();

        // Started again and the window closed in the middle of a pass.
        ASSERT_NO_FATAL_FAILURE(StartTheThreeLoops(batchBids));
        ASSERT_TRUE(WaitUntil([] { return RanksShown(kChannels[0]).size() >= 4; }, 60s));
        program->errors.answerYes = true;
        startAgain = true;
        EXPECT_TRUE(window->close());
        EXPECT_TRUE(form->BasicLoop.stopped() && form->GroupLoop.stopped() && form->LabelLoop.stopped());
        ExpectNothingAfterwards();
        ExpectTurnsReadOneAfterAnother(false);
        ResetShutdown();
    }
};

TEST_F(WindowThroughputPath, ThreeLoopsEightAheadReadAsOneAtATimeAndStopClean) {
    RunStopAndClose(false);
}

TEST_F(WindowThroughputPath, ThreeLoopsEightAheadWithBatchBidsReadAsOneAtATimeAndStopClean) {
    RunStopAndClose(true);
}

}  // namespace
