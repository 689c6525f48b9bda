// The biz-money scheduler's off/on cycle on the test clock against the sandbox: spending past the
// threshold pauses the keywords of the ticked favorite slots, exactly those come back on, one of them is
// probed until it shows again, and the favorites loop starts again; whatever happens in between.
#include "RetrievalFormFixture.h"
#include "bidding/BidSubmit.h"
#include "common/Alerts.h"
#include "common/OwnEdits.h"
#include "common/SharedState.h"
#include "common/Wait.h"
#include "favorites/BzRules.h"
#include "favorites/LabelRecords.h"
#include "favorites/OffJournal.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

const QDateTime kNoon(QDate(2024, 3, 4), QTime(12, 0));
const QString kOffWaitStart = QStringLiteral("BZ 비즈머니 차액초과 대기:: Start wait time=>");

struct Lock {
    std::string keywordId;
    bool lock;
};

class BzCycle : public RetrievalForm {
  protected:
    ScopedTestClock clock{kNoon};
    std::mutex carriedLock;
    std::int64_t carriedMs = 0;

    void SetUp() override {
        RetrievalForm::SetUp();
        if (HasFatalFailure()) return;
        // The program's waits are time on the ad centre's clock too: a resumed keyword shows again
        // 15 s after it was switched on, so after the first probe (10 s) and before the second (20 s).
        clock.onWait = [this](std::int64_t ms) {
            std::lock_guard guard(carriedLock);
            carriedMs += ms;
            server_->advanceClock(static_cast<int>(carriedMs / 1000));
            carriedMs %= 1000;
        };
        server_->setResumeDelay(15);
        // The favorites loop's own waits end only as the test (or the cycle on this thread) moves the time.
        clock.setWaitsFollowTime(true);
        form.BZTimeStart.setText(QStringLiteral("9"));
        form.BZTimeEnd.setText(QStringLiteral("18"));
        form.BZMoneySet1.setText(QStringLiteral("2000"));
        form.BZMoneySet2.setText(QStringLiteral("1000000"));
        form.OffWaitTime1.setText(QStringLiteral("30"));
        form.OffWaitTime2.setText(QStringLiteral("90"));
        form.BzRankCheckWaitTime.setText(QStringLiteral("10"));
        form.BZMaxWaitCnt.setText(QStringLiteral("5"));
        form.Button34Click();  // the favorites from the labels
        ASSERT_GT(form.NextGrid100.rowCount(), 0);
        form.CheckBox100.setChecked(true);  // "즐겨찾기 A"
        form.CheckBox102.setChecked(true);  // "즐겨찾기 C": a keyword the user paused
        server_->clearRequests();
    }
    void TearDown() override {
        StopLoop();
        clock.onWait = nullptr;
        RetrievalForm::TearDown();
    }
    // "입찰중지", then the time moves on until the pass under way (and its pause) has ended.
    void StopLoop() {
        form.Button38Click();
        EXPECT_TRUE(WaitUntil(
            [this] {
                clock.advance(1000);
                return form.LabelLoop.stopped();
            },
            std::chrono::seconds(60)));
    }
    // BZ switched on with the favorites loop running; the balance then falls by at least `spend`.
    void SwitchOnThenSpend(std::int64_t spend) {
        form.Button36Click();
        form.BZExe.userSetChecked(true);
        ASSERT_TRUE(form.BzExeTimer.isActive());
        const std::int64_t before = server_->balance();
        while (before - server_->balance() < spend) ASSERT_GT(server_->chargeClicks(1), 0);
        log_->clear();
        server_->clearRequests();
    }
    void Tick() { clock.advance(form.BzExeTimer.interval()); }
    std::vector<Lock> Locks() const {
        std::vector<Lock> out;
        for (const auto& r : requests())
            if (r.method == "PUT" && r.path.rfind("/api/ncc/keywords/", 0) == 0) {
                const auto body = nlohmann::json::parse(r.body, nullptr, false);
                out.push_back({body.value("nccKeywordId", std::string()), body.value("userLock", false)});
            }
        return out;
    }
    std::vector<std::string> Ids(bool lock) const {
        std::vector<std::string> out;
        for (const Lock& l : Locks())
            if (l.lock == lock) out.push_back(l.keywordId);
        return out;
    }
    // The keywords of a slot as the ad centre had them before the tick, except those the user paused.
    std::vector<std::string> Switchable(const KeywordGrid& table) const {
        std::vector<std::string> out;
        for (const QStringList& row : table.rows())
            if (row.value(KeywordGrid::StatusReason) != QLatin1String("KEYWORD_PAUSED"))
                out.push_back(row.value(KeywordGrid::KeywordId).toStdString());
        return out;
    }
    int Lines(const QString& fragment) const {
        return static_cast<int>(log_->texts(LogChannel::Bz).filter(fragment).size());
    }
    // Runs `act` at the start of the off-time wait, on the window's thread, as the user would act then
    // (not inside the log's own call, which holds the log).
    void DuringOffTime(std::function<void()> act) {
        auto offTime = std::make_shared<bool>(false);
        log_->onLine = [offTime](int, const QString& text) {
            if (text.startsWith(kOffWaitStart)) *offTime = true;
        };
        const auto carried = clock.onWait;
        clock.onWait = [this, offTime, carried, act](std::int64_t ms) {
            if (carried) carried(ms);
            if (!*offTime || QThread::currentThread() != QCoreApplication::instance()->thread()) return;
            *offTime = false;
            act();
        };
        restoreWait_ = carried;
    }
    void EndOffTimeActions() {
        log_->onLine = nullptr;
        if (restoreWait_) clock.onWait = restoreWait_;
        restoreWait_ = nullptr;
    }
    std::function<void(std::int64_t)> restoreWait_;

    // Every keyword the cycle switches off, in order: the switchable ones of slots A and C.
    std::vector<std::string> Expected() const {
        std::vector<std::string> expected = Switchable(form.NextGrid100);
        const std::vector<std::string> slotC = Switchable(form.NextGrid102);
        expected.insert(expected.end(), slotC.begin(), slotC.end());
        return expected;
    }
    std::vector<std::string> LockedNow(const std::vector<std::string>& ids) const {
        std::vector<std::string> locked;
        for (const std::string& id : ids)
            if (server_->keyword(id)->userLock) locked.push_back(id);
        return locked;
    }
    std::vector<std::string> Journaled() const {
        std::vector<std::string> out;
        for (const QString& id : form.BzJournal().keywordIds(LogChannel::Bz)) out.push_back(id.toStdString());
        return out;
    }
    // A cycle whose session ends for good while the keywords are off: they stay off, listed in the
    // journal, until the session is back. Gives the keywords it left off.
    std::vector<std::string> LeaveKeywordsOff() {
        const std::vector<std::string> expected = Expected();
        SessionCredentials::instance().setLoginPw(Q(sandbox::kAdvertiserPassword));
        form.setLoginPollLimit(1);
        SwitchOnThenSpend(2000);
        std::vector<std::string> listedWhileOff;
        log_->onLine = [&](int, const QString& text) {
            if (!text.startsWith(kOffWaitStart)) return;
            listedWhileOff = Journaled();  // what a kill now would leave behind
            server_->expireAllTokens(true);
        };
        Tick();
        log_->onLine = nullptr;
        EXPECT_EQ(listedWhileOff, expected);
        EXPECT_EQ(LockedNow(expected), expected);
        EXPECT_EQ(Journaled(), expected);
        return expected;
    }
    std::string UserPaused() const {
        for (const QStringList& row : form.NextGrid102.rows())
            if (row.value(KeywordGrid::StatusReason) == QLatin1String("KEYWORD_PAUSED"))
                return row.value(KeywordGrid::KeywordId).toStdString();
        return {};
    }
};

TEST_F(BzCycle, SpendingPausesTheTickedSlotsResumesExactlyThoseProbesAndRestartsTheLoop) {
    std::vector<std::string> expected = Switchable(form.NextGrid100);
    const std::vector<std::string> slotC = Switchable(form.NextGrid102);
    expected.insert(expected.end(), slotC.begin(), slotC.end());
    const std::string paused = UserPaused();
    ASSERT_FALSE(paused.empty());
    const QString probe = form.NextGrid100.cell(KeywordGrid::Keyword, 0);
    SwitchOnThenSpend(2000);

    Tick();

    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Ids(true), expected);
    EXPECT_EQ(Ids(false), expected);  // exactly those on again, in the same order
    for (const std::string& id : expected) EXPECT_FALSE(server_->keyword(id)->userLock) << id;
    EXPECT_TRUE(server_->keyword(paused)->userLock);  // the user's pause stays
    EXPECT_EQ(log_->count(LogChannel::Bz, QStringLiteral("BZ 즐겨찾기 불가 :: 즐겨찾기 B")), 1);
    EXPECT_EQ(log_->count(LogChannel::Bz, QStringLiteral("BZ 대기시간 [30] ")), 1);
    // Found on the second probe: two probe lines, one line of the find, no third probe.
    EXPECT_EQ(Lines(QStringLiteral("BZ [") + probe + QStringLiteral("]순위정보 [")), 2);
    EXPECT_EQ(Lines(QStringLiteral("BZ [") + probe + QStringLiteral("]순위정보 찾음[")), 1);
    EXPECT_EQ(Lines(QStringLiteral("루프회수 ")), 2);
    EXPECT_EQ(Lines(QStringLiteral("BZ 키워드 정보 없음")), 0);
    // The loop runs again, BZ is armed again, and the previous balance is the balance now.
    EXPECT_EQ(form.LabelLoop.tag(), 2);
    EXPECT_FALSE(form.LabelLoop.stopped());
    EXPECT_TRUE(form.BzExeTimer.isActive());
    EXPECT_EQ(form.BeforeBizMoneyText.text(), QString::number(server_->balance()));
    EXPECT_EQ(log_->count(LogChannel::Bz, QStringLiteral("BZ 모든 작업 완료...")), 1);
}

TEST_F(BzCycle, OffTimeByTheSpend) {
    form.BZMoneySet2.setText(QStringLiteral("5000"));
    struct Case {
        std::int64_t previous, now;
        const char* line;
        std::int64_t waitMs;
    };
    const Case cases[] = {{50000, 46000, "BZ 대기시간 [30] ", 30000},
                          {50000, 44000, "BZ 대기시간 [90] ", 90000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        server_->setBalance(c.previous);
        form.Button36Click();
        form.BZExe.userSetChecked(true);
        server_->setBalance(c.now);
        log_->clear();
        std::int64_t started = -1, waited = -1;
        log_->onLine = [&](int, const QString& text) {
            if (text.startsWith(kOffWaitStart)) started = clock.elapsed();
            if (text == QStringLiteral(" BZ 비즈머니 차액초과 대기:: 시간종료!"))
                waited = clock.elapsed() - started;
        };
        Tick();
        log_->onLine = nullptr;
        EXPECT_EQ(log_->count(LogChannel::Bz, QString::fromUtf8(c.line)), 1);
        EXPECT_EQ(waited, c.waitMs);
        StopLoop();
    }
}

// Whatever happens while the keywords are off, exactly those come back on and the loop starts again.
TEST_F(BzCycle, KeywordsComeBackOnWhateverHappensInBetween) {
    struct Case {
        const char* what;
        std::function<void()> meanwhile;  // during the off-time wait
    };
    const Case cases[] = {
        {"the labels cannot be read any more",
         [this] {
             sandbox::Faults f;
             f.pathPrefix = "/api/ncc/labels";
             f.status = 500;
             server_->setFaults(f);
         }},
        {"the user unticks the slots",
         [this] {
             form.CheckBox100.setChecked(false);
             form.CheckBox102.setChecked(false);
         }},
        {"the waits' settings are no numbers any more",
         [this] {
             form.BzRankCheckWaitTime.setText(QStringLiteral("x"));
             form.BZMaxWaitCnt.setText(QStringLiteral("y"));
         }},
    };
    std::vector<std::string> expected = Switchable(form.NextGrid100);
    const std::vector<std::string> slotC = Switchable(form.NextGrid102);
    expected.insert(expected.end(), slotC.begin(), slotC.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchOnThenSpend(2000);
        log_->onLine = [&](int, const QString& text) {
            if (text.startsWith(kOffWaitStart)) c.meanwhile();
        };
        Tick();
        log_->onLine = nullptr;
        server_->clearFaults();
        EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Ids(true), expected);
        EXPECT_EQ(Ids(false), expected);
        for (const std::string& id : expected) EXPECT_FALSE(server_->keyword(id)->userLock) << id;
        EXPECT_EQ(form.LabelLoop.tag(), 2);
        EXPECT_TRUE(form.BzExeTimer.isActive());
        EXPECT_EQ(log_->count(LogChannel::Bz, QStringLiteral("BZ 모든 작업 완료...")), 1);
        // Back to where the next case starts: the loop stopped, the slots and settings as at first.
        StopLoop();
        form.BzRankCheckWaitTime.setText(QStringLiteral("10"));
        form.BZMaxWaitCnt.setText(QStringLiteral("5"));
        form.CheckBox100.setChecked(true);
        form.CheckBox102.setChecked(true);
        form.Button34Click();
    }
}

// The session ends (its refresh token too) while the keywords are off: switching them on is refused, the
// cycle signs in again and switches them on; a session that cannot be had back leaves them for the next
// tick, which switches them on once it can.
TEST_F(BzCycle, KeywordsComeBackOnWhenTheSessionEndedWhileTheyWereOff) {
    std::vector<std::string> expected = Switchable(form.NextGrid100);
    const std::vector<std::string> slotC = Switchable(form.NextGrid102);
    expected.insert(expected.end(), slotC.begin(), slotC.end());
    SessionCredentials::instance().setLoginPw(Q(sandbox::kAdvertiserPassword));
    const QString relogin = QStringLiteral("... 네이버 로그인 재시도...");
    const auto carried = clock.onWait;
    bool pageSignsIn = true;
    // What the sign-in page's requests would leave in the store through the request hook.
    clock.onWait = [&](std::int64_t ms) {
        carried(ms);
        auto& store = SessionCredentials::instance();
        if (!pageSignsIn || QThread::currentThread() != QCoreApplication::instance()->thread() ||
            !LoginInProgress.load() || store.SignedIn())
            return;
        const auto pair = server_->issueTokens(sandbox::kAdvertiserLoginId);
        if (pair) store.SetSessionTokens(Q(pair->first), Q(pair->second));
    };
    const auto lockedNow = [&] {
        std::vector<std::string> locked;
        for (const std::string& id : expected)
            if (server_->keyword(id)->userLock) locked.push_back(id);
        return locked;
    };
    for (bool signsIn : {true, false}) {
        SCOPED_TRACE(signsIn ? "signed in again at once" : "signed in again only later");
        pageSignsIn = signsIn;
        form.setLoginPollLimit(2);
        SwitchOnThenSpend(2000);
        log_->onLine = [&](int, const QString& text) {
            if (text.startsWith(kOffWaitStart)) server_->expireAllTokens(true);
        };
        Tick();
        log_->onLine = nullptr;
        EXPECT_GE(log_->count(4, relogin), 1);
        EXPECT_TRUE(form.BzExeTimer.isActive());
        if (!signsIn) {
            EXPECT_EQ(lockedNow(), expected);  // still off: nobody could switch them on
            EXPECT_GE(Lines(QStringLiteral("다음 BZ 타이머에 다시 ON")), 1);
            // The session is back; the next tick switches them on first.
            SignInAdvertiser();
            log_->clear();
            Tick();
            EXPECT_EQ(Lines(QStringLiteral("BZ 꺼진 채 남은 키워드 다시 ON [")), 1);
        }
        EXPECT_TRUE(lockedNow().empty());
        EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
        StopLoop();
        form.Button34Click();
    }
    clock.onWait = carried;
}

TEST_F(BzCycle, TheProbeIsLookedForByItsIdAndMissedWhenItIsGone) {
    const QString probe = form.NextGrid100.cell(KeywordGrid::Keyword, 0);
    SwitchOnThenSpend(2000);
    log_->onLine = [&](int, const QString& text) {
        if (text.startsWith(kOffWaitStart)) server_->removeLabel(server_->labels()[0].id);
    };
    const std::vector<std::string> labelA = Switchable(form.NextGrid100);
    Tick();
    log_->onLine = nullptr;
    for (const std::string& id : labelA) EXPECT_FALSE(server_->keyword(id)->userLock) << id;
    EXPECT_EQ(log_->count(LogChannel::Bz, QStringLiteral("BZ 키워드 정보 없음")), 1);
    EXPECT_EQ(Lines(QStringLiteral("]순위정보 [")), 0);
    EXPECT_EQ(Lines(QStringLiteral("루프회수 ")), 1);
}

TEST_F(BzCycle, NoKeywordSwitchedOffMeansNoProbe) {
    form.CheckBox100.setChecked(false);
    form.CheckBox102.setChecked(false);
    SwitchOnThenSpend(2000);
    Tick();
    EXPECT_TRUE(Locks().empty());
    EXPECT_EQ(log_->count(LogChannel::Bz, QStringLiteral("BZ 키워드 정보 없음")), 1);
    EXPECT_EQ(Lines(QStringLiteral("루프회수 ")), 0);
    for (const auto& r : requests()) EXPECT_EQ(r.path.find("impression-preview"), std::string::npos);
    EXPECT_EQ(form.LabelLoop.tag(), 2);
}

// A tick that falls due during a cycle's wait is skipped; the loop cannot be started while a cycle runs,
// and a window that is closing does not start it at the end.
TEST_F(BzCycle, TheCycleKeepsToItselfWhileItRuns) {
    SwitchOnThenSpend(2000);
    bool offWait = false;
    log_->onLine = [&](int, const QString& text) { offWait = offWait || text.startsWith(kOffWaitStart); };
    clock.onWait = [&](std::int64_t) {
        if (!offWait || ShutdownRequested()) return;
        form.BzExeTimerTimer();  // the timer, switched on again meanwhile
        form.Button36Click();    // the user presses "입찰실행"
        EXPECT_TRUE(form.LabelLoop.stopped());
        host.answerYes = true;  // and closes the window, whose close switches the keywords on again
        EXPECT_TRUE(form.FormCloseQuery());
    };
    Tick();
    log_->onLine = nullptr;
    EXPECT_EQ(
        log_->count(LogChannel::Bz, QStringLiteral("BZ Timer Function Start ****************************")),
        1);
    EXPECT_EQ(log_->count(LogChannel::Bz, QStringLiteral("BZ 작업 진행중 - 이번 타이머는 건너뜀")), 1);
    EXPECT_EQ(log_->count(LogChannel::Bz,
                          QStringLiteral("BZ 작업 진행중 - 즐겨찾기 입찰실행은 BZ 작업 후 다시 시작됩니다.")),
              1);
    // The keywords still came back on, but nothing started after shutdown began.
    EXPECT_FALSE(Ids(false).empty());
    EXPECT_EQ(Ids(false), Ids(true));
    EXPECT_TRUE(form.LabelLoop.stopped());
    ResetShutdown();
}

// The loop's pass under way ends before any keyword is switched; no pass runs until the cycle restarts it.
TEST_F(BzCycle, WaitsForThePassUnderWayAndNoPassRunsUntilTheRestart) {
    form.BZExe.setChecked(true);
    form.BeforeBizMoneyText.setText(QString::number(server_->balance() + 5000));
    BizMoneyBalance = server_->balance();
    form.Button36Click();
    ASSERT_TRUE(WaitUntil([&] { return form.FavoritesPassUnderWay(); }, std::chrono::seconds(30)));
    log_->clear();
    form.BzExeTimerTimer();
    const QStringList lines = log_->texts();
    const qsizetype passEnd =
        lines.lastIndexOf(QStringLiteral("^^^^^^^^^^^^^^^^^^ 즐겨찾기  데이터 스레드 완료 "),
                          lines.indexOf(QStringLiteral("BZ 즐겨찾기 가능 :: 즐겨찾기 A")));
    const qsizetype firstOff = lines.indexOf(QStringLiteral("BZ 즐겨찾기 가능 :: 즐겨찾기 A"));
    const qsizetype restart =
        lines.indexOf(QRegularExpression(QStringLiteral("^ \\*\\*\\* BZ 주요키워드 입찰 다시 시작전.*")));
    ASSERT_GE(passEnd, 0) << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_GT(firstOff, passEnd);
    ASSERT_GT(restart, firstOff);
    for (qsizetype i = passEnd + 1; i < restart; ++i)
        EXPECT_FALSE(lines[i].startsWith(QStringLiteral(">>>>>>>>>>>>>>>>> 즐겨찾기 데이터 처리 시작"))) << i;
    EXPECT_FALSE(Ids(true).empty());
    EXPECT_EQ(Ids(false), Ids(true));
}

// Keywords a cycle could not switch on again are listed in the journal until an answer confirms them
// on; they go on as soon as the user's action allows, though no tick may ever come again.
TEST_F(BzCycle, KeywordsLeftOffGoOnWhenBzIsStoppedOrTheWindowCloses) {
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"the user chooses \"BZ 중지\"", [this] { form.BZNotExe.userSetChecked(true); }},
        {"the window closes",
         [this] {
             host.answerYes = true;
             EXPECT_TRUE(form.FormCloseQuery());
             EXPECT_EQ(Lines(QStringLiteral("프로그램 종료 - BZ 로 꺼진 키워드 다시 ON [")), 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> left = LeaveKeywordsOff();
        SignInAdvertiser();  // the session is back, but BZ ticks no more
        c.act();
        EXPECT_TRUE(LockedNow(left).empty());
        EXPECT_TRUE(Journaled().empty());
        EXPECT_GE(log_->texts(LogChannel::Bz).filter(QStringLiteral("BZ 꺼진 키워드 다시 ON: ")).size(), 1);
        ResetShutdown();
        StopLoop();
        form.BZExe.setChecked(false);
        form.Button34Click();
    }
}

// A journal entry is only ever sent under the session of its own account and customer.
TEST_F(BzCycle, TheJournalOfAnotherCustomerIsNeverSent) {
    OffJournal journal = form.BzJournal();
    const SwitchRow row = SwitchRowOf(form.NextGrid100.rows().front());
    server_->setKeywordLock(row.keywordId.toStdString(), true);
    journal.add({row}, QStringLiteral("999999"), LogChannel::Bz);
    EXPECT_EQ(form.ResumeBzJournal(QStringLiteral("%d")), 1);
    EXPECT_TRUE(Locks().empty());
    EXPECT_TRUE(server_->keyword(row.keywordId.toStdString())->userLock);
}

TEST_F(BzCycle, AnotherAccountChosenDuringACycleIsRefused) {
    const QString advertiser = Q(sandbox::kAdvertiserLoginId);
    form.ID_ComboBox.setItems({QStringLiteral("아이디 선택"), advertiser, Q(sandbox::kNaverLoginId)}, 1);
    const std::vector<std::string> expected = Expected();
    SwitchOnThenSpend(2000);
    DuringOffTime([this] { form.ID_ComboBox.userSelect(2); });
    Tick();
    EndOffTimeActions();
    EXPECT_EQ(
        log_->texts(0).filter(QStringLiteral("BZ 작업 진행중 - BZ 작업이 끝난 뒤 다시 선택하세요")).size(),
        1);
    EXPECT_NE(form.ID_ComboBox.selected(), 2);
    EXPECT_EQ(SessionCredentials::instance().login_id(), advertiser);
    EXPECT_EQ(Ids(false), expected);
    EXPECT_TRUE(LockedNow(expected).empty());
}

// The user pauses keywords on the ad centre's site after the last reload; while their group is off or
// their campaign over its budget the answers give another status reason. The cycle leaves them alone.
TEST_F(BzCycle, KeywordsTheUserPausedSinceTheReloadAreLeftAloneWhateverTheirStatusReason) {
    ASSERT_GE(form.NextGrid100.rowCount(), 3);
    const std::string byGroup = form.NextGrid100.cell(KeywordGrid::KeywordId, 0).toStdString();
    const std::string byBudget = form.NextGrid100.cell(KeywordGrid::KeywordId, 1).toStdString();
    std::vector<std::string> expected = Expected();
    ASSERT_TRUE(server_->setKeywordLock(byGroup, true, "GROUP_PAUSED"));
    ASSERT_TRUE(server_->setKeywordLock(byBudget, true, "CAMPAIGN_LIMITED_BY_BUDGET"));
    std::erase_if(expected, [&](const std::string& id) { return id == byGroup || id == byBudget; });
    SwitchOnThenSpend(2000);
    Tick();
    EXPECT_EQ(Ids(true), expected);
    EXPECT_EQ(Ids(false), expected);
    EXPECT_TRUE(server_->keyword(byGroup)->userLock);
    EXPECT_TRUE(server_->keyword(byBudget)->userLock);
    EXPECT_TRUE(LockedNow(expected).empty());
}

// A tick that falls due while "즐겨찾기" reloads on the window's thread would wait for the favorites pass,
// which waits for that reload below it: the tick runs once the reload has ended.
TEST_F(BzCycle, ATickDuringAReloadOnTheWindowRunsAfterIt) {
    SwitchOnThenSpend(2000);
    StopLoop();  // BZ stays armed; the loop starts again while "즐겨찾기" reloads
    std::atomic<bool> done{false};
    std::thread watchdog([&] {  // ends a deadlock of the old way, so that the test fails instead of hanging
        for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) RequestShutdown();
    });
    bool posted = false;
    QStringList order;
    log_->onLine = [&](int, const QString& text) {
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
        if (text.startsWith(QStringLiteral("현재 선택된 탭 인덱스")) && !posted) {
            posted = true;
            // Runs in the reload's event processing: the user starts the loop, whose pass waits for this
            // reload, and the timer fires.
            QMetaObject::invokeMethod(
                &form,
                [&] {
                    form.Button36Click();
                    form.BzExeTimerTimer();
                },
                Qt::QueuedConnection);
        }
        if (text.startsWith(QStringLiteral("BZ Timer Function Start"))) order << QStringLiteral("tick");
    };
    form.Button34Click();
    order << QStringLiteral("reload ended");
    QCoreApplication::processEvents();  // the deferred tick
    log_->onLine = nullptr;
    done = true;
    watchdog.join();
    const bool deadlocked = ShutdownRequested();
    ResetShutdown();
    EXPECT_FALSE(deadlocked);
    EXPECT_EQ(order, (QStringList{QStringLiteral("reload ended"), QStringLiteral("tick")}));
    EXPECT_EQ(log_->count(LogChannel::Bz, QStringLiteral("BZ 즐겨찾기 불러오기/저장 진행중 - 끝난 후 실행")),
              1);
    EXPECT_FALSE(Ids(true).empty());
    EXPECT_EQ(Ids(false), Ids(true));
    EXPECT_EQ(form.LabelLoop.tag(), 2);
}

// The window closes while the cycle waits: for the pass to end, nothing is switched off; while it
// probes, the probing ends. Nothing starts the timer again after the close stopped it.
TEST_F(BzCycle, ACloseDuringTheCycleSwitchesNothingOffEndsTheProbeAndStartsNoTimer) {
    struct Case {
        const char* what;
        const char* waitStart;  // the log line after which the close comes
        bool anyOff;
        int probes;
    };
    const Case cases[] = {
        {"waiting for the pass", "BZ Call 즐겨찾기키워드 모두 입찰 종료", false, 0},
        {"probing", "BZ 대기시간 10 루프회수 1", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchOnThenSpend(2000);
        server_->setResumeDelay(1000);  // the probe never finds the keyword
        log_->onLine = [&](int, const QString& text) {
            if (text == QString::fromUtf8(c.waitStart)) {
                form.BzExeTimer.stop();  // what the close does first
                RequestShutdown();
            }
        };
        Tick();
        log_->onLine = nullptr;
        EXPECT_EQ(!Ids(true).empty(), c.anyOff);
        EXPECT_EQ(Ids(false), Ids(true));
        EXPECT_EQ(Lines(QStringLiteral("루프회수 ")), c.probes);
        EXPECT_FALSE(form.BzExeTimer.isActive());
        EXPECT_EQ(form.LabelLoop.tag(), 0);  // not started again
        ResetShutdown();
        server_->setResumeDelay(15);
        StopLoop();
        form.Button34Click();
    }
}

// A closing fetch that fails must not leave the older balance as the previous one: the next tick would
// count this tick's spending again and pause the keywords for nothing.
TEST_F(BzCycle, AFailedClosingFetchKeepsTheBalanceJustMeasured) {
    form.Button36Click();
    form.BZExe.userSetChecked(true);
    const std::int64_t measured = server_->balance() - 1000;  // spent 1 000: under the threshold
    server_->setBalance(measured);
    log_->onLine = [&](int, const QString& text) {
        if (text != QStringLiteral("BZ 1번,2번 값을 만족 하지 않음!")) return;
        sandbox::Faults f;
        f.pathPrefix = "/api/managed-customers";
        f.status = 500;
        server_->setFaults(f);
    };
    Tick();
    log_->onLine = nullptr;
    server_->clearFaults();
    EXPECT_EQ(form.BeforeBizMoneyText.text(), QString::number(measured));
    EXPECT_TRUE(Locks().empty());
}

// The cycle starts the favorites loop again only when it ran when the cycle stopped it, or when the
// user pressed "입찰실행" meanwhile; a "입찰중지" meanwhile keeps it stopped.
TEST_F(BzCycle, TheLoopRunsAfterTheCycleOnlyWhenTheUserWantsIt) {
    struct Case {
        const char* what;
        bool stoppedBefore;
        int meanwhile;  // 0 nothing, 36 "입찰실행", 38 "입찰중지" during the off-time
        bool runsAfter;
    };
    const Case cases[] = {{"stopped by the user before the tick", true, 0, false},
                          {"started by the user during the cycle", true, 36, true},
                          {"stopped by the user during the cycle", false, 38, false},
                          {"running", false, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_->setBalance(1234500);  // the cases' spending adds up to more than the seeded balance
        SwitchOnThenSpend(2000);
        if (c.stoppedBefore) StopLoop();
        QString shownInTheOffTime;
        DuringOffTime([this, &c, &shownInTheOffTime] {
            shownInTheOffTime = form.LabelLoopState.text();
            if (c.meanwhile == 36) form.Button36Click();
            if (c.meanwhile == 38) form.Button38Click();
        });
        Tick();
        EndOffTimeActions();
        EXPECT_FALSE(Ids(false).empty()) << log_->texts(LogChannel::Bz).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(Ids(false), Ids(true));
        // The favorites page says that BZ holds the loop and starts it again, or that it is stopped.
        EXPECT_EQ(shownInTheOffTime, c.stoppedBefore ? QStringLiteral("상태: 중지됨")
                                                     : QStringLiteral("상태: ") + TForm3::BzHoldsLoopNote);
        EXPECT_EQ(form.LabelLoop.tag() > 0, c.runsAfter);
        EXPECT_EQ(!form.LabelLoop.stopped(), c.runsAfter);
        EXPECT_EQ(log_->count(LogChannel::Bz,
                              QStringLiteral("BZ 즐겨찾기 입찰이 중지된 상태 - 다시 시작하지 않음")),
                  c.runsAfter ? 0 : 1);
        StopLoop();
        form.BZExe.setChecked(false);
        form.Button34Click();
    }
}

}  // namespace

namespace {

// Another hand in the ad centre while BZ has the keywords off: one it pauses (again) stays off and
// leaves the journal with an alert; one it resumes is not sent ON again; both leave the journal.
TEST_F(BzCycle, AKeywordAnotherHandPausedWhileOffStaysOff) {
    const std::vector<std::string> expected = Expected();
    ASSERT_GE(expected.size(), 2u);
    const std::string pausedByOwner = expected[0];
    const std::string resumedByOwner = expected[1];
    std::vector<Alert> alerts;
    AlertSource::instance().addSink([&alerts](const Alert& a) { alerts.push_back(a); });
    SwitchOnThenSpend(2000);
    DuringOffTime([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a later editTm than the OFF's
        ASSERT_TRUE(server_->setKeywordLock(pausedByOwner, true));
        ASSERT_TRUE(server_->setKeywordLock(resumedByOwner, false));
    });
    Tick();
    EndOffTimeActions();
    EXPECT_EQ(LockedNow(expected), std::vector<std::string>{pausedByOwner});
    const std::vector<std::string> on = Ids(false);
    EXPECT_EQ(std::count(on.begin(), on.end(), pausedByOwner), 0);
    EXPECT_EQ(std::count(on.begin(), on.end(), resumedByOwner), 0);
    EXPECT_TRUE(Journaled().empty());
    EXPECT_EQ(Lines(QStringLiteral("다른 곳에서 일시중지한 키워드 - ON 하지 않음")), 1);
    EXPECT_EQ(Lines(QStringLiteral("이미 ON 상태")), 1);
    const bool alerted = std::any_of(alerts.begin(), alerts.end(), [](const Alert& a) {
        return a.kind == AlertKind::PausedElsewhere && !a.resolved;
    });
    EXPECT_TRUE(alerted);
}

// The loops bid on keywords BZ has off, and each bid moves the keyword's edit time. A process killed in
// the off-time leaves them listed, and the next one knows none of its bids: the journal keeps them, so the
// keyword is still the program's own and goes on again.
TEST_F(BzCycle, AKeywordTheProgramBidWhileOffIsStillItsOwnForTheNextProcess) {
    const std::vector<std::string> expected = Expected();
    ASSERT_FALSE(expected.empty());
    const std::string bidOn = expected[0];
    SwitchOnThenSpend(2000);
    DuringOffTime([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a later editTm than the OFF's
        const auto k = server_->keyword(bidOn);
        ASSERT_TRUE(k);
        KeywordGrid grid;
        const int row = grid.addRow();
        grid.setCell(KeywordGrid::KeywordId, row, Q(k->id));
        ASSERT_TRUE(PutKeywordBid(grid, row, Q(k->id), Q(k->keyword),
                                  QString::number(sandbox::kAdvertiserCustomerId), Q(k->groupId),
                                  Q(k->campaignId), QString::number(k->bidAmt + 10), QString(), QString(),
                                  QString(), LogChannel::Main));
        ForgetOwnKeywordEdits();  // all a next process knows is the journal
    });
    Tick();
    EndOffTimeActions();
    EXPECT_TRUE(LockedNow(expected).empty());
    EXPECT_TRUE(Journaled().empty());
    EXPECT_EQ(Lines(QStringLiteral("다른 곳에서 일시중지한 키워드")), 0);
}

// A keyword that left the label since the favorites were loaded is not the slot's: it is not switched off.
TEST_F(BzCycle, AKeywordThatLeftTheLabelIsNotSwitchedOff) {
    const std::vector<std::string> expected = Expected();
    ASSERT_FALSE(expected.empty());
    const std::string moved = expected.front();
    SwitchOnThenSpend(2000);
    // Moved to another label (a keyword has one) after the loop's last reload, as the cycle turns to the
    // first slot: earlier, the favorites pass the cycle waits for could still reload the slot without it.
    bool movedAway = false;
    log_->onLine = [&](int, const QString& text) {
        if (!movedAway && text.startsWith(QStringLiteral("BZ 즐겨찾기 가능 :: ")))
            movedAway = server_->addLabel("다른 라벨", {moved}).has_value();
    };
    Tick();
    log_->onLine = nullptr;
    ASSERT_TRUE(movedAway);
    const std::vector<std::string> off = Ids(true);
    EXPECT_FALSE(off.empty());
    EXPECT_EQ(std::count(off.begin(), off.end(), moved), 0);
    EXPECT_FALSE(server_->keyword(moved)->userLock);
    EXPECT_EQ(Lines(QStringLiteral("라벨에 없는 키워드 - OFF 하지 않음")), 1);
}

}  // namespace

namespace {

// The window closes during the off-time: the close switches the keywords on again within its bound, and
// the cycle ends there: no request goes out after the close (no second ON, no probe, no balance check).
TEST_F(BzCycle, ACloseDuringTheOffTimeEndsTheCycleWithTheJournalResume) {
    const std::vector<std::string> expected = Expected();
    SwitchOnThenSpend(2000);
    std::size_t sentByTheClose = 0;
    DuringOffTime([&] {
        host.answerYes = true;
        EXPECT_TRUE(form.FormCloseQuery());
        sentByTheClose = requests().size();
    });
    Tick();
    EndOffTimeActions();
    EXPECT_GT(sentByTheClose, 0u);
    EXPECT_EQ(requests().size(), sentByTheClose);
    EXPECT_TRUE(LockedNow(expected).empty());
    EXPECT_TRUE(Journaled().empty());
    EXPECT_EQ(Lines(QStringLiteral("BZ 프로그램 종료중 - 꺼진 키워드는 종료 처리에서 다시 ON")), 1);
    ResetShutdown();
}

}  // namespace

namespace {

// One slot's keyword cannot be switched on again; the next slot's all can: the bz-left-off alert stays
// raised, for the journal still lists a keyword of the account.
TEST_F(BzCycle, BzLeftOffIsResolvedOnlyWhenTheJournalIsEmpty) {
    const std::vector<std::string> expected = Expected();
    const std::string stuck = expected.front();  // slot A's, switched on before slot C's
    std::vector<Alert> alerts;
    AlertSource::instance().addSink([&alerts](const Alert& a) {
        if (a.kind == AlertKind::BzLeftOff) alerts.push_back(a);
    });
    SwitchOnThenSpend(2000);
    DuringOffTime([&] {
        sandbox::Faults refused;
        refused.pathPrefix = "/api/ncc/keywords/" + stuck;
        refused.status = 500;
        server_->setFaults(refused);
    });
    Tick();
    EndOffTimeActions();
    server_->clearFaults();
    EXPECT_EQ(LockedNow(expected), std::vector<std::string>{stuck});
    EXPECT_EQ(Journaled(), std::vector<std::string>{stuck});
    ASSERT_FALSE(alerts.empty());
    EXPECT_FALSE(alerts.back().resolved);
}

}  // namespace
