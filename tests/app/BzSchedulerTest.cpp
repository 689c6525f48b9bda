// The biz-money scheduler's switch-on and the ticks that end before any keyword is touched, on the test
// clock against the sandbox: the hour window, the balance floor, the choice, the measure and the closing.
#include "RetrievalFormFixture.h"
#include "common/SharedState.h"
#include "favorites/BzRules.h"

#include <gtest/gtest.h>
#include <climits>
#include <optional>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

const QDateTime kNoon(QDate(2024, 3, 4), QTime(12, 0));

// Fixture shared by every test below: it signs the form into the sandbox and leaves the favorites
// loop unwanted at the end of each test, while each test sets its own hours, thresholds, balance
// and clock.
class BzScheduler : public RetrievalForm {
  protected:
    void SetUp() override {
        RetrievalForm::SetUp();
        // When the base setup has already failed fatally, the form and sandbox may be unusable, so
        // the rest of the setup is skipped.
        if (HasFatalFailure()) return;
        SessionCredentials::instance().setLoginPw(QString::fromUtf8(sandbox::kAdvertiserPassword));
        // Login polling is limited to one round, so a forced new sign-in (the 401 case below) ends
        // after a single poll instead of waiting.
        form.setLoginPollLimit(1);
    }
    void TearDown() override {
        // Tag 0 marks the loop as not wanted, so a test that set 2 does not hand a wanted loop to
        // the base teardown.
        form.LabelLoop.setTag(0);
        RetrievalForm::TearDown();
    }
    // The favorites loop is wanted (as after "입찰실행"), the hours 9 to 18, thresholds 2 000 and 5 000.
    void Settings() {
        form.LabelLoop.setTag(2);
        form.BZTimeStart.setText(QStringLiteral("9"));
        form.BZTimeEnd.setText(QStringLiteral("18"));
        form.BZMoneySet1.setText(QStringLiteral("2000"));
        form.BZMoneySet2.setText(QStringLiteral("5000"));
    }
    // Only the Bz channel's texts, in the order they were logged, so an expectation compares the
    // whole sequence and catches extra or missing lines.
    QStringList Bz() const { return log_->texts(LogChannel::Bz); }
    // Counts PUTs whose path starts with the keyword prefix (rfind at 0 is a prefix test); the
    // tick tests expect 0, showing that no keyword was changed.
    int LockRequests() const {
        int n = 0;
        for (const auto& r : requests())
            if (r.method == "PUT" && r.path.rfind("/api/ncc/keywords/", 0) == 0) ++n;
        return n;
    }
};

// The top panel grows from 116 to 220 pixels while CheckBox1 is checked and shrinks back to 116
// when it is cleared.
TEST_F(BzScheduler, SettingsPanelFollowsBzUse) {
    EXPECT_EQ(form.FavoritesTopPanel.height(), 116);
    form.CheckBox1.userSetChecked(true);
    EXPECT_EQ(form.FavoritesTopPanel.height(), 220);
    form.CheckBox1.userSetChecked(false);
    EXPECT_EQ(form.FavoritesTopPanel.height(), 116);
}

TEST_F(BzScheduler, SwitchOn) {
    const QString start = QStringLiteral("BZExeClick function Start");
    const QString done = QStringLiteral("BZExeClick done .............");
    const QString pickHours = QStringLiteral("BZ 실행 시간 선택 하세요");
    const QString notScheduled = QStringLiteral("BZ 실행 선택됨 - 실행 시간이 아니어서 예약된 BZ 없음");
    // One switch-on: the time of day, whether the loop is wanted, the three text fields, the exact
    // Bz log, whether BZExe stays chosen, whether the timer is armed and its interval in
    // milliseconds.
    struct Case {
        const char* what;
        QTime at;
        bool loopWanted;
        const char *hourStart, *hourEnd, *bzTime;
        QStringList lines;
        bool chosen, armed;
        int interval;
    };
    // With the loop stopped the choice is undone. Start and end both at 10 give an empty window
    // even at 10:30, and 18:05 is outside 9 to 18. Inside the window, "10" minutes arms the timer
    // at 10 × 60 000 = 600 000 ms. "0" minutes arms nothing. 99999999 minutes logs the range error
    // but still arms, at the largest whole number of minutes that fits an int: 2147483647 / 60000
    // = 35791, × 60000 = 2147460000 ms.
    const Case cases[] = {
        {"the favorites loop is stopped",
         QTime(12, 0),
         false,
         "9",
         "18",
         "10",
         {start, QStringLiteral("즐겨찾기키워드 입찰실행후 선택 하세요."), done},
         false,
         false,
         10000},
        {"the default hours make an empty window",
         QTime(10, 30),
         true,
         "10",
         "10",
         "10",
         {start, pickHours, notScheduled, done},
         true,
         false,
         10000},
        {"18:05 is past the window 9 to 18",
         QTime(18, 5),
         true,
         "9",
         "18",
         "10",
         {start, pickHours, notScheduled, done},
         true,
         false,
         10000},
        {"inside the window",
         QTime(12, 0),
         true,
         "9",
         "18",
         "10",
         {start, QStringLiteral("BZ 시간선택 OK"), QStringLiteral("interval[10000]  biz[50000]"),
          QStringLiteral("BZ_Before_BizMoney :: 50000"), QStringLiteral("BZ Timer Call ... !!!!!!!"), done},
         true,
         true,
         600000},
        {"no minutes: nothing is scheduled",
         QTime(12, 0),
         true,
         "9",
         "18",
         "0",
         {start, QStringLiteral("BZ 시간선택 OK"), QStringLiteral("interval[10000]  biz[50000]"),
          QStringLiteral("BZ_Before_BizMoney :: 50000"),
          QStringLiteral("BZ 비즈머니확인시간이 0 이하 - 예약된 BZ 없음"), done},
         true,
         false,
         10000},
        {"too many minutes for a timer",
         QTime(12, 0),
         true,
         "9",
         "18",
         "99999999",
         {start,
          QString::fromUtf8(
              "입력값 오류 - BzTime(비즈머니확인시간) [99999999]: 0 ~ 1440 사이의 정수를 입력하세요"),
          QStringLiteral("BZ 시간선택 OK"), QStringLiteral("interval[10000]  biz[50000]"),
          QStringLiteral("BZ_Before_BizMoney :: 50000"), QStringLiteral("BZ Timer Call ... !!!!!!!"), done},
         true,
         true,
         INT_MAX / 60000 * 60000},
    };
    // One balance serves every case; it is what the biz[50000] and BZ_Before_BizMoney lines echo.
    server_->setBalance(50000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own clock, on one shared day at c.at, so the hour window is judged at
        // that time.
        ScopedTestClock clock(QDateTime(QDate(2024, 3, 4), c.at));
        log_->clear();
        // Stopping the timer and setting a 10 000 ms interval before each case means an expected
        // interval of 10000 shows that this switch-on did not reschedule, whatever earlier cases
        // armed.
        form.BzExeTimer.stop();
        form.BzExeTimer.setInterval(10000);
        // BZNotExe starts checked, so a case that ends with BZExe unchosen must have set it back.
        form.BZNotExe.setChecked(true);
        form.LabelLoop.setTag(c.loopWanted ? 2 : 0);
        form.BZTimeStart.setText(QString::fromUtf8(c.hourStart));
        form.BZTimeEnd.setText(QString::fromUtf8(c.hourEnd));
        form.BzTime.setText(QString::fromUtf8(c.bzTime));
        // userSetChecked acts like a click and runs the switch-on handler; plain setChecked above
        // only sets state.
        form.BZExe.userSetChecked(true);
        EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Bz(), c.lines);
        EXPECT_EQ(form.BZExe.checked(), c.chosen);
        // The two choices are exclusive: BZNotExe must be checked exactly when BZExe is not.
        EXPECT_EQ(form.BZNotExe.checked(), !c.chosen);
        EXPECT_EQ(form.BzExeTimer.isActive(), c.armed);
        EXPECT_EQ(form.BzExeTimer.interval(), c.interval);
    }
}

// A setting that is no number fails the switch-on; the error goes to the user and the done line comes.
TEST_F(BzScheduler, SwitchOnWithAnHourThatIsNoNumber) {
    // Noon lies inside the 9 to 18 window, so only the bad end hour can stop the switch-on.
    ScopedTestClock clock(kNoon);
    Settings();
    form.BZTimeEnd.setText(QStringLiteral("18시"));
    form.BZExe.userSetChecked(true);
    // The conversion error reaches the user through host.errors, word for word.
    EXPECT_EQ(host.errors, QStringList{QStringLiteral("'18시' is not a valid integer value")});
    EXPECT_EQ(Bz().last(), QStringLiteral("BZExeClick done ............."));
    EXPECT_FALSE(form.BzExeTimer.isActive());
}

// Ticks that end before the off/on cycle: each from BZ switched on at a balance of 50 000.
TEST_F(BzScheduler, TicksThatTouchNoKeyword) {
    // Each case switches on at noon with a balance of 50 000 and 10 minutes, moves the balance,
    // runs the periodic check, then calls the tick once by hand.
    const QString tickStart = QStringLiteral("BZ Timer Function Start ****************************");
    const QString inHours = QStringLiteral("BZ Time Loop 조건에 만족");
    const QString rearmed = QStringLiteral("BZ Timer 다시실행 하기 ...");
    const QString allDone = QStringLiteral("BZ 모든 작업 완료...");
    // floor is the BizMoneyCheckVal text. balanceAtTick is what the sandbox reports from the
    // periodic check onward. previousAfter is the expected BeforeBizMoneyText.
    struct Case {
        const char* what;
        QTime at;
        const char* floor;
        std::int64_t balanceAtTick;
        bool stopChosen;
        sandbox::Faults fault;  // for the tick's own fetch
        QStringList lines;
        const char* previousAfter;
        bool armedAfter;
        bool stopChosenAfter;
    };
    // Worked cases: 18:00 counts as outside 9 to 18, so the tick ends early with the timer still
    // armed. 80 is under the floor of 100, so BZ is switched off and the timer stops. 50 000 − 49
    // 000 = 1 000 is below the first threshold of 2 000, so nothing is done and the timer is
    // rearmed. In the two fetch-fault cases the current balance reads as 0 and the previous 50 000
    // is kept.
    const Case cases[] = {
        {"18:00 is outside the window 9 to 18",
         QTime(18, 0),
         "-100",
         49000,
         false,
         {},
         {tickStart, QStringLiteral("BZ 실행 시간이 아닙니다.")},
         "50000",
         true,
         false},
        {"a balance under the floor",
         QTime(12, 0),
         "100",
         80,
         false,
         {},
         {tickStart, inHours, QStringLiteral("BZ 잔액이 부족 합니다.")},
         "50000",
         false,
         true},
        {"BZ 중지 chosen meanwhile",
         QTime(12, 0),
         "-100",
         49000,
         true,
         {},
         {tickStart, inHours, QStringLiteral("BZ 실행하지 않음 선택!"),
          QStringLiteral("interval[600000]  biz[49000]"), QStringLiteral("BZ_Before_BizMoney :: 49000"),
          QStringLiteral("BZ Timer 실행 종료 ******* Time End ..."), allDone},
         "49000",
         false,
         true},
        {"spent 1 000, under the first threshold",
         QTime(12, 0),
         "-100",
         49000,
         false,
         {},
         {tickStart, inHours, QStringLiteral("현재 비즈머니 : 49000   이전 비즈머니 : 50000"),
          QStringLiteral("BZ 비교 차액 금액 : 1000"), QStringLiteral("BZ 1번,2번 값을 만족 하지 않음!"),
          QStringLiteral("interval[600000]  biz[49000]"), QStringLiteral("BZ_Before_BizMoney :: 49000"),
          rearmed, allDone},
         "49000",
         true,
         false},
        {"a balance answer that cannot be read is no spending",
         QTime(12, 0),
         "-100",
         30000,
         false,
         {.pathPrefix = "/api/managed-customers/me", .count = 1, .malformedBody = true},
         {tickStart, inHours, QStringLiteral("현재 비즈머니 : 0   이전 비즈머니 : 50000"),
          QStringLiteral("BZ 비즈머니 확인 불가 - 비교하지 않고 이전 비즈머니 유지"),
          QStringLiteral("interval[600000]  biz[30000]"), QStringLiteral("BZ_Before_BizMoney :: 50000"),
          rearmed, allDone},
         "50000",
         true,
         false},
        {"a fetch that had to sign in again is no spending",
         QTime(12, 0),
         "-100",
         30000,
         false,
         {.pathPrefix = "/api/managed-customers/me", .count = 1, .status = 401},
         {tickStart, inHours, QStringLiteral("현재 비즈머니 : 0   이전 비즈머니 : 50000"),
          QStringLiteral("BZ 비즈머니 확인 불가 - 비교하지 않고 이전 비즈머니 유지"),
          // without a browser the new sign-in gives no session, so the closing fetch reads nothing either
          QStringLiteral("interval[600000]  biz[0]"), QStringLiteral("BZ_Before_BizMoney :: 50000"), rearmed,
          allDone},
         "50000",
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The switch-on has to happen inside the window; a later time of day is set only for the
        // tick itself.
        ScopedTestClock clock(kNoon);
        Settings();
        form.BizMoneyCheckVal.setText(QString::fromUtf8(c.floor));
        // 50 000 at switch-on becomes the previous balance that each tick compares against.
        server_->setBalance(50000);
        form.BzTime.setText(QStringLiteral("10"));
        form.BZExe.userSetChecked(true);
        // Without an armed timer the tick expectations would test nothing, so the case stops here.
        ASSERT_TRUE(form.BzExeTimer.isActive());
        server_->setBalance(c.balanceAtTick);
        // The periodic check reads the new balance into shared state before the tick; the
        // failed-read tests below depend on this order.
        form.CheckBizMoney();  // the periodic balance check before the tick
        if (c.stopChosen) form.BZNotExe.userSetChecked(true);
        // The tick comes at its time of day (the armed timer is not run through the hours between).
        std::optional<ScopedTestClock> later;
        // The nested clock overrides the noon clock only for the tick. Being declared later, it is
        // destroyed first at the end of the iteration.
        if (c.at != kNoon.time()) later.emplace(QDateTime(QDate(2024, 3, 4), c.at));
        // An empty path prefix means the case has no fault; only the tick's own fetches see the
        // fault.
        if (!c.fault.pathPrefix.empty()) server_->setFaults(c.fault);
        // Logs and recorded requests are cleared here, so the expectations see only what the tick
        // did.
        log_->clear();
        server_->clearRequests();
        form.BzExeTimerTimer();

        EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Bz(), c.lines);
        // Every case, early returns included, ends the general channel (channel 0) with the tick's
        // completion line.
        EXPECT_EQ(log_->texts(0).last(),
                  QStringLiteral("BZ Timer BzExeTimer 완료 ****************************"));
        EXPECT_EQ(form.BeforeBizMoneyText.text(), QString::fromUtf8(c.previousAfter));
        EXPECT_EQ(form.BzExeTimer.isActive(), c.armedAfter);
        EXPECT_EQ(form.BZNotExe.checked(), c.stopChosenAfter);
        EXPECT_EQ(LockRequests(), 0);
        EXPECT_EQ(form.LabelLoop.tag(), 2);  // the loop was never stopped
        // Faults and errors are cleared so that they cannot reach the next case's switch-on.
        server_->clearFaults();
        host.errors.clear();
    }
}

// The timer's own tick reaches the cycle once per interval; a tick never starts while one is under way.
TEST_F(BzScheduler, TimerTicksRunTheCycle) {
    ScopedTestClock clock(kNoon);
    Settings();
    server_->setBalance(50000);
    // One minute gives a 60 000 ms interval, so the timer's own tick can be reached by advancing
    // the test clock.
    form.BzTime.setText(QStringLiteral("1"));
    form.BZExe.userSetChecked(true);
    log_->clear();
    // 59 999 ms is one millisecond short of the interval: no tick yet.
    clock.advance(60000 - 1);
    EXPECT_EQ(
        log_->count(LogChannel::Bz, QStringLiteral("BZ Timer Function Start ****************************")),
        0);
    // The last millisecond fires exactly one tick, and that tick rearms once.
    clock.advance(1);
    EXPECT_EQ(
        log_->count(LogChannel::Bz, QStringLiteral("BZ Timer Function Start ****************************")),
        1);
    EXPECT_EQ(log_->count(LogChannel::Bz, QStringLiteral("BZ Timer 다시실행 하기 ...")), 1);
    // Another full interval gives the second tick, showing that the rearm kept the same 60 000 ms
    // interval.
    clock.advance(60000);
    EXPECT_EQ(
        log_->count(LogChannel::Bz, QStringLiteral("BZ Timer Function Start ****************************")),
        2);
}

}  // namespace

namespace {

// A balance read that failed leaves BizMoneyBalance at 0: BZ is switched off for a low balance only on a
// balance read in the tick, never on that 0.
TEST_F(BzScheduler, AFailedBalanceReadIsNoLowBalance) {
    // failedReads is the fault count. With 1 only the periodic check fails and the tick reads 50
    // 000 again; with 2 the tick's read fails too and it logs the unread line instead of judging
    // the balance.
    const struct {
        const char* what;
        int failedReads;  // the periodic check's, then the tick's own
        bool judgedUnread;
    } cases[] = {{"the tick reads the balance again", 1, false}, {"the tick's read fails too", 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedTestClock clock(kNoon);
        Settings();
        form.BizMoneyCheckVal.setText(QStringLiteral("100"));
        server_->setBalance(50000);
        form.BzTime.setText(QStringLiteral("10"));
        form.BZExe.userSetChecked(true);
        ASSERT_TRUE(form.BzExeTimer.isActive());
        // Status 500 on the balance path, for as many fetches as failedReads.
        server_->setFaults(
            {.pathPrefix = "/api/managed-customers/me", .count = c.failedReads, .status = 500});
        form.CheckBizMoney();  // the periodic check fails
        // BizMoneyBalance is the shared value the periodic check writes; a failed read leaves it
        // at 0, which is under the floor of 100.
        ASSERT_EQ(BizMoneyBalance.load(), 0);
        log_->clear();
        form.BzExeTimerTimer();
        // A 0 left by a failed read must not be taken as a low balance: BZ stays chosen and the
        // timer stays armed.
        EXPECT_FALSE(Bz().contains(QStringLiteral("BZ 잔액이 부족 합니다.")))
            << Bz().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(form.BZExe.checked());
        EXPECT_FALSE(form.BZNotExe.checked());
        EXPECT_TRUE(form.BzExeTimer.isActive());
        EXPECT_EQ(Bz().contains(QStringLiteral("BZ 비즈머니 확인 실패 - 잔액 부족 판단하지 않음")),
                  c.judgedUnread);
        server_->clearFaults();
    }
}

// A balance truly under the floor, read in the tick, still switches BZ off.
TEST_F(BzScheduler, ABalanceReadUnderTheFloorStillStopsBz) {
    ScopedTestClock clock(kNoon);
    Settings();
    form.BizMoneyCheckVal.setText(QStringLiteral("100"));
    server_->setBalance(50000);
    form.BzTime.setText(QStringLiteral("10"));
    form.BZExe.userSetChecked(true);
    server_->setFaults({.pathPrefix = "/api/managed-customers/me", .count = 1, .status = 500});
    // The periodic read fails and leaves 0, as in the test above; the tick then makes its own
    // read.
    form.CheckBizMoney();  // failed: 0 held
    // The tick's read succeeds with 80, which is under the floor of 100, so this low balance is a
    // real one.
    server_->setBalance(80);
    form.BzExeTimerTimer();
    EXPECT_TRUE(Bz().contains(QStringLiteral("BZ 잔액이 부족 합니다.")));
    EXPECT_TRUE(form.BZNotExe.checked());
    EXPECT_FALSE(form.BzExeTimer.isActive());
}

}  // namespace
