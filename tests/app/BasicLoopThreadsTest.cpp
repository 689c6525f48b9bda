// The one-group loop on its worker thread against the sandbox: it bids a group to its targets, holds
// under the balance floor, stops after the wait under way, and the watchdog restarts a loop whose thread
// a failure ended but leaves a stopped one alone.
#include "RetrievalFormFixture.h"
#include "app/model/Selections.h"
#include "common/SharedState.h"
#include "common/Wait.h"
#include "tests/support/LoopLines.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QTime>
#include <atomic>
#include <chrono>
#include <map>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// The medium for which competitor bids are set and own ranks are read; the records below use "PC".
constexpr const char* kPc = "naver.search.pc.pl";
const QString kStartLine = QString::fromUtf8(">>>>>>>>>>>>>>>>> 베이직 데이터 처리 시작");
// The "[10]" matches the 10000 ms wait. The hooks treat only a wait after this line as a cycle's
// pause.
const QString kWaitLine = QString::fromUtf8("베이직--------------------------- [10]초 대기 ");
const QString kEndLine = QString::fromUtf8(">>>>>>>>>>>>>>>>>> 베이직 데이터 완료 ");
const QString kDoneLine = QString::fromUtf8("^^^^^^^^^^^^^^^^^^ 베이직 데이터 스레드 완료 Done ");
const QString kBeginLine = QString::fromUtf8("베이직 입찰 시작");
const QString kNoGroupLine = QString::fromUtf8("선택된 그룹 없음 - 키워드 조회/입찰 않음");

class BasicLoopThreads : public RetrievalForm {
  protected:
    ScopedTestClock clock;

    // Stops the loop and waits for its thread, so no worker runs on past the form.
    void TearDown() override {
        form.Button17Click();
        EXPECT_TRUE(form.BasicLoop.waitStopped(std::chrono::seconds(60)));
        RetrievalForm::TearDown();
    }
    void Choose(const sandbox::GroupInfo& g) {
        global_CampaignId.set(Q(g.campaignId));
        global_nccAdgroupId.set(Q(g.id));
        globla_groupName.set(Q(g.name));
    }
    QString LastLine() const {
        // Channel 0 lines; empty when nothing was logged yet.
        const QStringList lines = log_->texts(0);
        return lines.isEmpty() ? QString() : lines.last();
    }
    bool WaitStopped() { return form.BasicLoop.waitStopped(std::chrono::seconds(60)); }
    // Matches the path exactly, so a longer path with this prefix does not count.
    bool Requested(const std::string& path) const {
        for (const auto& r : server_->requests())
            if (r.path == path) return true;
        return false;
    }
};

// Rival bids, our starting bid and the target rank for one keyword.
struct Goal {
    const char* keyword;
    std::vector<int> rivals;
    int ownBid;
    int target;
};

TEST_F(BasicLoopThreads, GroupReachesItsTargetRanksWithinAFewCycles) {
    const auto g = group("의류 메인");
    const auto words = server_->keywordsByText(g.id);
    // The starting ranks are all wrong. 여성의류 at 450 has six higher rivals, so it ranks 7th against
    // a target of 1. 원피스 at 1050 leads, against a target of 5. 니트 가디건 at 600 leads, against a
    // target of 3.
    const std::vector<Goal> goals = {
        {"여성의류", {1000, 900, 800, 700, 600, 500, 400, 300, 200}, 450, 1},
        {"원피스", {1000, 900, 800, 700, 600, 500, 400, 300, 200}, 1050, 5},
        {"니트 가디건", {500, 400, 300}, 600, 3},
    };
    QStringList records;
    for (const Goal& goal : goals) {
        server_->setCompetitorBids(goal.keyword, kPc, "", goal.rivals);
        ASSERT_TRUE(server_->setKeywordBid(words.at(goal.keyword).id, goal.ownBid));
        // Each record holds the target, a max of 100000, a min of 70 and a step of 100, joined by
        // '^' as writeOptions stores them.
        records << QStringList{QStringLiteral("False"),      Q(g.id),
                               Q(words.at(goal.keyword).id), QString::fromUtf8(goal.keyword),
                               QString::number(goal.target), QStringLiteral("0"),
                               QStringLiteral("100000"),     QStringLiteral("70"),
                               QStringLiteral("PC"),         QStringLiteral("100"),
                               QStringLiteral("09680101"),   QStringLiteral("False")}
                       .join(QLatin1Char('^'));
    }
    writeOptions(Q(g.id), records);
    Choose(g);
    const auto reached = [&] {
        for (const Goal& goal : goals)
            if (server_->ownRank(words.at(goal.keyword).id, kPc) != goal.target) return false;
        return true;
    };
    ASSERT_FALSE(reached());

    std::atomic<int> cycles{0};
    std::atomic<bool> buttonsRunning{false};
    // The hook counts a cycle only at the 10-second pause that follows the wait line. It stops the
    // loop as the stop button would, either once every target is reached or after five cycles.
    clock.onWait = [&](std::int64_t ms) {
        if (ms != 10000 || LastLine() != kWaitLine) return;
        buttonsRunning = !form.Button16.enabled() && form.Button17.enabled();
        if (++cycles >= 5 || reached()) form.Button17Click();  // as the stop button during the wait
    };
    form.Button16Click();
    ASSERT_TRUE(WaitStopped());

    EXPECT_TRUE(reached());
    // All three keywords must settle within three cycles.
    EXPECT_LE(cycles.load(), 3);
    EXPECT_TRUE(buttonsRunning.load());
    EXPECT_TRUE(form.Button16.enabled());
    EXPECT_FALSE(form.Button17.enabled());
    // A stop by the button leaves tag 0, which the watchdog reads as stopped on purpose.
    EXPECT_EQ(form.BasicLoop.tag(), 0);
    EXPECT_EQ(log_->texts(0).first(), kBeginLine);
    EXPECT_EQ(LastLine(), kDoneLine);
    for (const Goal& goal : goals) {
        const int row = [&] {
            for (int r = 0; r < form.NextGrid1.rowCount(); ++r)
                if (form.NextGrid1.cell(KeywordGrid::Keyword, r) == QString::fromUtf8(goal.keyword)) return r;
            return -1;
        }();
        ASSERT_GE(row, 0) << goal.keyword;
        // The grid shows the bid the sandbox now holds for each keyword.
        EXPECT_EQ(form.NextGrid1.cell(KeywordGrid::BidAmt, row),
                  QString::number(server_->keywordBid(words.at(goal.keyword).id).value()));
    }
}

TEST_F(BasicLoopThreads, AfterACampaignChoiceTheLoopReloadsNoGroupAndBidsNothing) {
    loadAccount();
    choose(group("의류 메인"));
    ASSERT_GT(form.NextGrid1.rowCount(), 0);
    // Choosing a campaign clears the group choice, so each cycle finds no group.
    form.Campaign_ComboBox.userSelect(campaignIndex(campaign("파워링크#2 브랜드").id));
    server_->clearRequests();
    log_->clear();
    std::atomic<int> cycles{0};
    clock.onWait = [&](std::int64_t ms) {
        if (ms == 10000 && LastLine() == kWaitLine && ++cycles == 2) form.Button17Click();
    };
    form.Button16Click();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(cycles.load(), 2);
    // With no group, no cycle sends a request.
    EXPECT_TRUE(server_->requests().empty());
    const QStringList lines = log_->texts(0);
    EXPECT_EQ(lines.count(kNoGroupLine), 2);  // once per cycle
    EXPECT_EQ(lines.count(kWaitLine), 2);
    EXPECT_EQ(form.NextGrid1.rowCount(), 0);  // no keywords of a group that is no longer chosen
}

TEST_F(BasicLoopThreads, StopDuringTheWaitTakesEffectWhenTheWaitEnds) {
    Choose(group("빈 그룹"));
    std::atomic<int> waits{0};
    clock.onWait = [&](std::int64_t ms) {
        ++waits;
        if (ms == 10000 && LastLine() == kWaitLine) form.Button17Click();
    };
    form.Button16Click();
    ASSERT_TRUE(WaitStopped());
    // One wait only: the stop took effect when that wait ended, not in the middle of it.
    EXPECT_EQ(waits.load(), 1);
    EXPECT_EQ(clock.elapsed(), 10000);  // the wait ran to its end
    const QStringList lines = log_->texts(0);
    EXPECT_EQ(lines.count(kStartLine), 1);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(lines.size() - 3), (QStringList{kWaitLine, kEndLine, kDoneLine}));
}

// The page says what the loop does: waiting until when, and after "한그룹입찰 중지" that the stop waits for
// the wait to end; then stopped.
TEST_F(BasicLoopThreads, TheStateLineSaysWhatTheLoopDoesAndWhenTheStopTakesEffect) {
    Choose(group("빈 그룹"));
    EXPECT_EQ(form.BasicLoopState.text(), QStringLiteral("상태: 중지됨"));
    QStringList seen;
    clock.onWait = [&](std::int64_t ms) {
        if (ms != 10000 || LastLine() != kWaitLine) return;
        seen << form.BasicLoopState.text();
        form.Button17Click();
        seen << form.BasicLoopState.text();
    };
    form.Button16Click();
    ASSERT_TRUE(WaitStopped());
    // The first state names the end of the 10-second wait. After the stop it says the stop waits
    // for that wait to end.
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("상태: 대기중 - 00:00:10 까지"),
                           QStringLiteral("상태: 중지 요청됨 - 대기가 끝나면 중지 (대기 00:00:10 까지)")}));
    EXPECT_EQ(form.BasicLoopState.text(), QStringLiteral("상태: 중지됨"));
}

TEST_F(BasicLoopThreads, FloorAboveTheCheckedBalanceHoldsTheLoopWithoutRequests) {
    Choose(group("의류 메인"));
    // One under the 5000 floor, so the loop holds on each 30-second wait.
    server_->setBalance(4999);
    form.BizMoneyCheckVal.setText(QStringLiteral("5000"));
    ASSERT_EQ(form.CheckBizMoney(), 4999);
    server_->clearRequests();
    log_->clear();
    std::atomic<int> holds{0};
    std::atomic<bool> stopOffered{false};
    clock.onWait = [&](std::int64_t ms) {
        if (ms != 30000) return;
        if (++holds == 1) stopOffered = form.Button17.enabled() && !form.Button16.enabled();
        // Stops at the third hold, so three holds of 30000 ms give an elapsed time of 90000.
        if (holds == 3) form.Button17Click();
    };
    form.Button16Click();
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(stopOffered.load());  // a loop held under the floor can still be stopped from the window
    EXPECT_EQ(log_->texts(0), (QStringList{kBeginLine, kFloorLine, kFloorLine, kFloorLine, kDoneLine}));
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_EQ(clock.elapsed(), 90000);
}

TEST_F(BasicLoopThreads, BiddingWindowHoldsTheLoopOutsideItsHours) {
    Choose(group("의류 메인"));
    form.RunTimeCheckBox.setChecked(true);
    form.RunStartTime.setText(QStringLiteral("9"));
    form.RunEndTime.setText(QStringLiteral("18"));
    // Starting at 8:59:45, the loop holds to 8:59:55 and then to 9:00:05. That is inside 9 to 18,
    // so the cycle starts after two holds.
    clock.advance(QTime(0, 0).msecsTo(QTime(8, 59, 45)));  // two 10-second holds before nine o'clock
    clock.onWait = [&](std::int64_t ms) {
        if (ms == 10000 && LastLine() == kWaitLine) form.Button17Click();
    };
    form.Button16Click();
    ASSERT_TRUE(WaitStopped());
    const QStringList lines = log_->texts(0);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.mid(0, 4), (QStringList{kBeginLine, kWindowLine, kWindowLine, kStartLine}));
    EXPECT_EQ(lines.count(kWindowLine), 2);
    EXPECT_TRUE(Requested("/api/ncc/keywords"));
}

TEST_F(BasicLoopThreads, WatchdogRestartsALoopAFailureEndedButNotOneStoppedByItsButton) {
    Choose(group("빈 그룹"));
    // the first reload reads an answer that is not JSON: the failure escapes the loop and ends its thread
    server_->setFaults({.pathPrefix = "/api/ncc/keywords", .count = 1, .malformedBody = true});
    form.Button16Click();
    ASSERT_TRUE(WaitStopped());
    // Tag 1 remains, marking a thread ended by the failure and not by its button.
    EXPECT_EQ(form.BasicLoop.tag(), 1);
    EXPECT_EQ(LastLine(), kDoneLine);
    EXPECT_TRUE(form.Button16.enabled());

    log_->clear();
    std::atomic<int> cycles{0};
    clock.onWait = [&](std::int64_t ms) {
        if (ms == 10000 && LastLine() == kWaitLine && ++cycles == 1) form.Button17Click();
    };
    form.ThreadTimer.start(60000);
    // The running timer fires once its minute has passed on the test clock, which is how the
    // watchdog tick arrives here.
    clock.advance(60000);  // a watchdog tick as the timer gives it when its minute has passed
    form.ThreadTimer.stop();
    ASSERT_TRUE(WaitStopped());
    const QStringList lines = log_->texts(0);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(0, 3),
              (QStringList{QString::fromUtf8("BasicLoop 강제 종료됨. 다시 실행"), kBeginLine, kStartLine}));
    EXPECT_EQ(cycles.load(), 1);
    EXPECT_EQ(lines.last(), kDoneLine);

    // stopped by its button: the marker is 0 and the watchdog leaves it stopped
    EXPECT_EQ(form.BasicLoop.tag(), 0);
    log_->clear();
    form.ThreadTimerTimer();
    EXPECT_TRUE(form.BasicLoop.stopped());
    EXPECT_TRUE(log_->texts(0).isEmpty());
}

TEST_F(BasicLoopThreads, WatchdogRestartsTheGroupLoopAndIsReadyForTheFavoritesLoop) {
    // Tags 1 and 2 mark both loops as ended by failures, so one watchdog tick restarts both and
    // keeps their tags.
    form.GroupLoop.setTag(1);
    form.LabelLoop.setTag(2);
    form.ThreadTimerTimer();
    EXPECT_EQ(log_->texts(0), (QStringList{QString::fromUtf8("GroupLoop 강제 종료됨. 다시 실행"),
                                           QString::fromUtf8("LabelLoop 강제 종료됨. 다시 실행")}));
    EXPECT_EQ(form.GroupLoop.tag(), 1);
    EXPECT_EQ(form.LabelLoop.tag(), 2);
    EXPECT_FALSE(form.GroupLoop.stopped());  // running again (idling on its empty list) until stopped
    EXPECT_FALSE(form.LabelLoop.stopped());  // running its passes until stopped
    form.Button33Click();
    form.Button38Click();
    EXPECT_TRUE(form.GroupLoop.waitStopped(std::chrono::seconds(10)));
    EXPECT_TRUE(form.LabelLoop.waitStopped(std::chrono::seconds(10)));
    log_->clear();
    // After both stop buttons the tags are cleared, so the tick restarts nothing and logs nothing.
    form.ThreadTimerTimer();
    EXPECT_TRUE(log_->texts(0).isEmpty());
}

}  // namespace
