// The day as the ad centre really behaves, for the window model on the test clock: the three loops and BZ
// on one account that the ad centre limits to 15 calls a second; one balance read in five fails; the
// advertiser's own pages call in bursts that count against the same limit and change bids; at seeded
// moments of BZ's off-time another hand pauses keywords BZ has off, resumes some, drops one from its label
// and deletes one; for one hour a second window model works on the same data folder; once the program is
// killed in the middle of the off-time, so that the next sign-in meets a full journal.
// After every event and at the end: BZ is on (neither the user nor a balance read turned it off), no
// keyword another hand paused is switched on (read from every request's path and body), nothing the
// program switched off is left off (read from the ad centre over its label keywords), no rank was lost to
// a 429, and the program's calls stay within the limit but for the 429s of the advertiser's bursts.
#include "AllLoopsFixture.h"
#include "SoakHours.h"
#include "api/HttpRequest.h"
#include "api/RequestBudget.h"
#include "app/model/Selections.h"
#include "common/ClockTimer.h"
#include "common/OwnEdits.h"
#include "common/Wait.h"
#include "favorites/OffJournal.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

namespace velbrin::testing {
namespace {

constexpr int kLimit = 15;         // the ad centre's calls per second for the customer
constexpr int kBurstCalls = 12;    // the advertiser's page calls at once
constexpr int kCallers = 5;        // threads that call at once: three loops, the UI, a second model's loop
constexpr int kRefusalsEach = 4;   // a caller's 429s while one burst fills the ad centre's second
constexpr int kEventsPerKind = 3;  // another hand's changes of each kind

enum Hand { Pause, Resume, Drop, Delete, kHands };
const char* const kHandNames[kHands] = {"pause", "resume", "drop", "delete"};

class RealCentreDay : public AllLoops {
  protected:
    std::mt19937 rng{20261218};
    std::atomic<int> offCycles{0}, onCycles{0}, ranksLost{0}, bzStoppedLines{0};
    std::atomic<bool> offTime{false};
    int bursts = 0, ownRefusals = 0, programRefusals = 0, burstRefusals = 0, checks = 0;
    int bzOffWithoutRead = 0, othersSwitchedOn = 0, leftOffSeen = 0, killRestarts = 0, secondHours = 0,
        secondRuns = 0;
    std::array<int, kHands> hands{};
    // Keywords another hand paused, each with the moment just before the pause: no ON of the program may
    // be received after it. An ON received before it was the program's own, of its own OFF.
    std::map<std::string, std::chrono::steady_clock::time_point> othersPaused;
    int onsBeforePause = 0, othersTriedOn = 0;
    std::set<std::string> deleted, dropped;
    std::string labelA, labelB;
    std::uint64_t refusedSeen = 0;
    bool killPending = false;
    int handTurn = 0;
    bool secondRunning = false;
    bool bzArmed = false;  // from the minute the user switched BZ on
    std::unique_ptr<TForm3> second;
    std::int64_t secondUntil = 0;

    void SetUp() override {
        AllLoops::SetUp();
        if (HasFatalFailure()) return;
        log_->onLine = [this](int, const QString& text) {
            if (text.startsWith(QStringLiteral("BZ 비즈머니 차액초과 대기:: Start wait time=>"))) {
                ++offCycles;
                offTime = true;
            }
            if (text == QStringLiteral(" BZ 비즈머니 차액초과 대기:: 시간종료!")) {
                ++onCycles;
                offTime = false;
            }
            if (text.startsWith(QStringLiteral("BZ 프로그램 종료중"))) offTime = false;
            if (text.contains(QStringLiteral("현재순위 알 수 없음"))) ++ranksLost;
            if (text == QStringLiteral("BZ 잔액이 부족 합니다.")) ++bzStoppedLines;
        };
    }
    void TearDown() override {
        EndSecond();
        AllLoops::TearDown();
    }
    std::int64_t Minute() const { return (clock.elapsed() + kMinuteMs / 2) / kMinuteMs; }

    // Every keyword the ad centre holds under the two labels, with the ones dropped from them.
    std::vector<sandbox::KeywordInfo> LabelKeywords() const {
        std::vector<sandbox::KeywordInfo> out;
        for (const auto& c : server_->campaigns())
            for (const auto& g : server_->groups(c.id))
                for (const auto& k : server_->keywords(g.id))
                    if (k.labelId == labelA || k.labelId == labelB || dropped.count(k.id)) out.push_back(k);
        return out;
    }
    // What is off as the ad centre holds it, but for another hand's pauses.
    std::set<std::string> OffByProgram() const {
        std::set<std::string> off;
        for (const auto& k : LabelKeywords())
            if (k.userLock && !othersPaused.count(k.id)) off.insert(k.id);
        return off;
    }
    std::set<std::string> Journaled() const {
        std::set<std::string> out;
        for (const QString& id : form.BzJournal().keywordIds(LogChannel::Bz)) out.insert(id.toStdString());
        return out;
    }

    // A request that switches the keyword on (or off): one that changes the lock (fields=userLock),
    // naming the keyword in its path or its body, with userLock false (true). (A bid's body also carries
    // userLock, which a bid, fields=bidAmt, does not change.)
    static bool SwitchesOn(const sandbox::RecordedRequest& r, const std::string& id, bool off = false) {
        if (r.method != "PUT" || r.query.find("userLock") == std::string::npos) return false;
        if (r.path.find(id) == std::string::npos && r.body.find(id) == std::string::npos) return false;
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        const auto on = [off](const nlohmann::json& k) {
            return k.is_object() && k.contains("userLock") && k["userLock"] == off;
        };
        if (body.is_array()) {
            for (const auto& k : body)
                if (k.is_object() && k.value("nccKeywordId", std::string()) == id && on(k)) return true;
            return false;
        }
        return on(body);
    }

    // After every event: BZ is on, another hand's pauses hold, what the program has off is in its
    // journal (and, outside a BZ cycle, nothing is off), and the program's calls kept the limit.
    void Check(const char* after) {
        ++checks;
        if (bzArmed && !killPending && !form.BZExe.checked()) {
            ++bzOffWithoutRead;
            ADD_FAILURE() << after << ": BZ was switched off (" << bzStoppedLines.load()
                          << " low-balance lines)";
            form.BZExe.userSetChecked(true);
        }
        // The requests since the last look, each against the moment its keyword was paused: the record
        // is cleared only here, so it may hold the program's ON of its own OFF from before the pause.
        const auto requests = server_->requests();
        for (const auto& r : requests)
            for (const auto& [id, pausedAt] : othersPaused) {
                if (!SwitchesOn(r, id)) continue;
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(r.received - pausedAt).count();
                if (r.received < pausedAt) {
                    // The program's ON of its own OFF, and (what made it off again for the pause) the OFF
                    // of a later cycle.
                    ++onsBeforePause;
                    int offAgain = 0;
                    for (const auto& later : requests)
                        if (later.sequence > r.sequence && later.received < pausedAt &&
                            SwitchesOn(later, id, true) && later.status == 200)
                            ++offAgain;
                    std::printf(
                        "%s: ON of %s received %lld ms before the pause, answered %d; switched off "
                        "again before the pause %d time(s)\n",
                        after, id.c_str(), static_cast<long long>(-ms), r.status, offAgain);
                    continue;
                }
                // Sent after the pause: switched on (or still on its way), or refused and so only tried.
                const bool refused = r.status >= 400;
                ++(refused ? othersTriedOn : othersSwitchedOn);
                ADD_FAILURE() << after << ": another hand's pause " << (refused ? "tried" : "switched")
                              << " on " << ms << " ms after it (answered " << r.status << "): " << r.target
                              << " " << r.body;
            }
        server_->clearRequests();
        for (const auto& [id, pausedAt] : othersPaused) {
            const auto k = server_->keyword(id);
            EXPECT_TRUE(!k || k->userLock) << after << ": " << id << " is on again";
        }
        const std::set<std::string> off = OffByProgram();
        const std::set<std::string> listed = Journaled();
        for (const std::string& id : off)
            EXPECT_TRUE(listed.count(id) || killPending) << after << ": " << id << " off, not listed";
        if (!form.BzCycleRunning() && !killPending && !second && SessionCredentials::instance().SignedIn() &&
            !off.empty()) {
            ++leftOffSeen;
            ADD_FAILURE() << after << ": " << off.size() << " keyword(s) left off outside a BZ cycle";
        }
        CheckLimit();
    }
    // The ad centre's 429s since the last look that were the program's: none but while a burst of the
    // advertiser fills the ad centre's second (in real time: a simulated minute takes far less).
    void CheckLimit() {
        const std::uint64_t refused = server_->limitSeen().refused;
        const int program = static_cast<int>(refused - refusedSeen) - ownRefusalsUnseen;
        refusedSeen = refused;
        ownRefusalsUnseen = 0;
        programRefusals += program;
        const auto now = std::chrono::steady_clock::now();
        if (lastCheck - lastBurst < kBurstSettles) {
            burstRefusals += program;
        } else {
            EXPECT_EQ(program, 0) << "minute " << Minute() << ": the program went past the limit alone";
        }
        lastCheck = now;
    }
    static constexpr std::chrono::seconds kBurstSettles{3};  // the burst's second and the retries after it
    std::chrono::steady_clock::time_point lastCheck{}, lastBurst{};
    int ownRefusalsUnseen = 0;

    // The advertiser's pages: a burst of calls with their own session, up to two of them bid changes.
    void Burst() {
        const auto tokens = server_->issueTokens(sandbox::kAdvertiserLoginId);
        ASSERT_TRUE(tokens);
        const QString bearer = QStringLiteral("Bearer ") + Q(tokens->first);
        const auto keywords = server_->keywords(rng() % 2 ? clothes.id : shoes.id);
        ++bursts;
        lastBurst = std::chrono::steady_clock::now();
        for (int i = 0; i < kBurstCalls; ++i) {
            http::Request request;
            request.authorization = bearer;
            const auto& k = keywords[rng() % keywords.size()];
            // A bid changed on a keyword BZ has off would read as another hand's pause of it (both move
            // its edit time): the advertiser changes bids of keywords that are on.
            const auto now = server_->keyword(k.id);
            if (i < 2 && now && !now->userLock) {
                request.method = http::Method::Put;
                request.url = Q(server_->baseUrl()) + QStringLiteral("/api/ncc/keywords?fields=bidAmt");
                const nlohmann::json body = nlohmann::json::array(
                    {{{"nccKeywordId", k.id}, {"bidAmt", std::to_string(kMinBid + 10 * (rng() % 100))}}});
                request.jsonBody = QString::fromStdString(body.dump());
            } else {
                request.url =
                    Q(server_->baseUrl()) + QStringLiteral("/api/ncc/keywords?nccAdgroupId=") + Q(k.groupId);
            }
            const http::Exchange answer = http::PerformOnce(request);
            if (answer.status == 429) ++ownRefusals, ++ownRefusalsUnseen;
        }
    }

    // Another hand in the ad centre's pages while BZ has keywords off, each kind a few times.
    void OtherHand() {
        const std::set<std::string> listed = Journaled();
        std::vector<std::string> off;
        for (const std::string& id : listed) {
            const auto k = server_->keyword(id);
            if (k && k->userLock && !othersPaused.count(id)) off.push_back(id);
        }
        if (off.empty()) return;
        const auto hand = static_cast<Hand>(handTurn++ % kHands);  // each kind in turn, at seeded moments
        if (hands[hand] >= kEventsPerKind) return;
        ++hands[hand];
        const std::string id = off[rng() % off.size()];
        switch (hand) {
            case Pause: {  // paused again in the pages: the advertiser's own now
                const auto pausedAt = std::chrono::steady_clock::now();
                ASSERT_TRUE(server_->setKeywordLock(id, true));
                othersPaused.emplace(id, pausedAt);
                break;
            }
            case Resume:
                ASSERT_TRUE(server_->setKeywordLock(id, false));
                break;
            case Drop:  // moved to a label of its own: still off by the program, which switches it on
                ASSERT_TRUE(server_->addLabel("다른 라벨 " + std::to_string(hands[hand]), {id}));
                dropped.insert(id);
                break;
            case Delete:
                ASSERT_TRUE(server_->deleteKeyword(id));
                deleted.insert(id);
                break;
            case kHands:
                break;
        }
        Check(kHandNames[hand]);
    }

    // The process is killed in the middle of the off-time: nothing more is sent and nothing switched on;
    // the journal stays as it is on disk.
    void Kill() {
        killPending = true;
        form.Button17Click();
        form.Button33Click();
        form.Button38Click();
        for (ClockTimer* timer :
             {&form.ThreadTimer, &form.TimerGetToken, &form.GetBizMoneyTimer, &form.BzExeTimer})
            timer->stop();
        RequestShutdown();
        ForgetOwnKeywordEdits();  // the next process knows none of this one's bids
    }
    // The next program's sign-in meets the full journal and switches on what is still the program's; then
    // this model goes on as that program.
    void StartAfterKill() {
        ASSERT_TRUE(WaitUntil([&] { return RunningLoops() == 0; }));
        ResetShutdown();
        killPending = false;
        ++killRestarts;
        {
            TForm3 next(ProgramOptions{}, data.path());
            SignInAnotherStart(next);
            EXPECT_TRUE(SessionCredentials::instance().SignedIn());
            EXPECT_TRUE(next.BzJournal().entries(LogChannel::Bz).empty()) << "the sign-in left the journal";
            Check("the sign-in after the kill");
        }
        if (global_nccAdgroupId.get().isEmpty()) choose(clothes);
        form.TimerGetToken.start(600000);
        form.ThreadTimer.start(kMinuteMs);
        form.GetBizMoneyTimer.start();
        form.Button16.click();
        form.Button32.click();
        form.Button36.click();
        form.BZExe.userSetChecked(true);
    }

    // A second window model on the same data folder for an hour, on the same account: its own favorites
    // loop on slot B and its BZ armed. In one process the two share the session, which a second copy
    // would have of its own: the second model takes it as it is instead of signing in again.
    void StartSecond() {
        second = std::make_unique<TForm3>(ProgramOptions{}, data.path());
        second->setHost(&host);
        second->setBrowser(&browser);
        second->setPasswordKeyFolder(data.path() + QStringLiteral("/key"));
        second->LoadAccountListQuietly();
        second->id_com();
        second->ID_ComboBox.setSelected(1);
        secondUntil = Minute() + 60;
        ++secondHours;
    }
    // Its favorites loaded (a reload is refused while another is under way in the process), then its
    // loop and BZ.
    void RunSecond() {
        if (secondRunning) return;
        second->Button34.click();
        if (second->FavoriteGrid(1)->rowCount() == 0) return;
        second->CheckBox101.setChecked(true);
        for (Control TForm3::*box :
             {&TForm3::LabelWaitTimeEdit, &TForm3::BZTimeStart, &TForm3::BZTimeEnd, &TForm3::BzTime,
              &TForm3::BZMoneySet1, &TForm3::BZMoneySet2, &TForm3::OffWaitTime1, &TForm3::BzRankCheckWaitTime,
              &TForm3::BZMaxWaitCnt, &TForm3::BizMoneyWaitTime})
            ((*second).*box).setText((form.*box).text());
        second->Button36.click();
        second->BZExe.userSetChecked(true);
        secondRunning = true;
        ++secondRuns;
    }
    void EndSecond() {
        if (!second) return;
        second->BZNotExe.userSetChecked(true);
        second->Button38Click();
        second->BzExeTimer.stop();
        EXPECT_TRUE(WaitUntil([&] {
            clock.advance(1000);
            return second->LabelLoop.stopped() && !second->BzCycleRunning();
        }));
        second.reset();
        secondRunning = false;
    }
};

TEST_F(RealCentreDay, TheDayAsTheAdCentreBehaves) {
    const int hours = std::max(3, SoakHours());  // the second model's hour, then the kill
    // The program's own budget, as it keeps it against the ad centre (the sandbox's endpoints have none).
    Endpoints endpoints = CurrentEndpoints();
    endpoints.RequestsPerSecond = Endpoints().RequestsPerSecond;
    SetCurrentEndpoints(endpoints);
    server_->setRequestLimit(kLimit);
    StartAllLoops(120, 10);
    if (HasFatalFailure()) return;
    form.SaveAccountListFile();  // the account as the user added it: a next program finds it
    const auto labels = server_->labels();
    labelA = labels[0].id;
    labelB = labels[1].id;

    sandbox::FaultRates balance;
    balance.pathPrefix = "/api/managed-customers/me";
    balance.seed = 20261218;
    balance.errorRate = 0.2;
    server_->setFaultRates(balance);

    bool busy = false;
    bool killed = false;
    ClockTimer minutes;
    QObject::connect(&minutes, &ClockTimer::timeout, &minutes, [&] {
        const std::int64_t minute = Minute();
        if (minute == 3) {
            ArmBz();
            bzArmed = true;
        }
        if (minute % 30 == 15)
            server_->setBalance(server_->balance() - 5000);  // spending past BZ's threshold
        if (minute % 60 == 0) {
            std::printf("hour %lld: BZ off %d, on %d; bursts %d; 429s %d\n",
                        static_cast<long long>(minute / 60), offCycles.load(), onCycles.load(), bursts,
                        programRefusals);
            std::fflush(stdout);
        }
        if (busy) return;
        busy = true;
        if (killPending && !form.BzCycleRunning()) StartAfterKill();
        if (rng() % 5 == 0) Burst();
        // Another hand, and once the kill, while BZ has keywords off.
        if (offTime.load() && !killPending) {
            if (!killed && minute > 130 && !Journaled().empty()) {
                killed = true;
                Kill();
            } else {
                OtherHand();
            }
        }
        if (!second && minute >= 60 && secondHours == 0 && !form.BzCycleRunning()) StartSecond();
        if (second) RunSecond();
        if (second && minute >= secondUntil && !second->BzCycleRunning()) EndSecond();
        Check("minute");
        busy = false;
    });
    if (!RunDay(minutes, hours)) return;
    if (killPending) StartAfterKill();
    EndSecond();

    // The end of the day: BZ stopped by the user switches on what is still off.
    bzArmed = false;
    form.BZNotExe.userSetChecked(true);
    EXPECT_TRUE(WaitUntil([&] {
        clock.advance(kMinuteMs);
        return !form.BzCycleRunning();
    }));
    const std::set<std::string> left = OffByProgram();
    Check("the end");
    const http::BudgetFigures figures = http::RequestBudget::instance().figures(
        QString::number(sandbox::kAdvertiserCustomerId), CurrentEndpoints().RequestsPerSecond);

    std::printf(
        "real centre day: %d simulated hours; BZ cycles off %d, on again %d; bursts %d; another hand:", hours,
        offCycles.load(), onCycles.load(), bursts);
    for (int h = 0; h < kHands; ++h) std::printf(" %s %d", kHandNames[h], hands[static_cast<size_t>(h)]);
    std::printf(
        "; kill restarts %d; second model hours %d; checks %d\n"
        "429 answers %llu (the program's %d, in bursts %d; the advertiser's own %d); retries %llu; "
        "ranks lost %d; BZ switched off without a balance read %d; another hand's keywords switched on %d "
        "(tried %d; ONs of the program's own OFF received before the pause %d); "
        "keywords left off %zu (seen outside a cycle %d)\n",
        killRestarts, secondHours, checks, static_cast<unsigned long long>(server_->limitSeen().refused),
        programRefusals, burstRefusals, ownRefusals, static_cast<unsigned long long>(figures.retriesToday),
        ranksLost.load(), bzOffWithoutRead, othersSwitchedOn, othersTriedOn, onsBeforePause, left.size(),
        leftOffSeen);

    EXPECT_GT(offCycles.load(), 0) << "no BZ cycle switched keywords off";
    EXPECT_GT(onCycles.load(), 0) << "no BZ cycle switched keywords on again";
    EXPECT_EQ(killRestarts, 1);
    EXPECT_EQ(secondHours, 1);
    EXPECT_EQ(secondRuns, 1) << "the second model never ran";
    for (int h = 0; h < kHands; ++h) EXPECT_GT(hands[static_cast<size_t>(h)], 0) << kHandNames[h];
    EXPECT_EQ(ranksLost.load(), 0);
    EXPECT_EQ(bzOffWithoutRead, 0);
    EXPECT_EQ(othersSwitchedOn, 0);
    EXPECT_EQ(othersTriedOn, 0);
    EXPECT_TRUE(left.empty()) << left.size() << " keyword(s) left off";
    EXPECT_EQ(leftOffSeen, 0);
    EXPECT_GT(bursts, 0);
    EXPECT_LE(burstRefusals, bursts * kCallers * kRefusalsEach);
}

}  // namespace
}  // namespace velbrin::testing
