// The day of all loops and BZ with a user at the window: at random minutes (from a seed) the user chooses
// no account and then the account again, stops and starts each loop, reloads the favorites, switches BZ
// off and on, types good and bad text into the boxes, and closes the window to start the program again
// on the same data folder; the minute timer may fire inside a BZ cycle, so some of these land in its
// waits. After every action and at the end: no keyword the program switched off stays off once the
// user's action allows its switch back, the keyword the user paused is never touched, every loop the
// user wants has passed within a quarter of an hour, every bid kept its row's limits.
#include "AllLoopsFixture.h"
#include "SoakHours.h"
#include "app/model/Selections.h"
#include "common/ClockTimer.h"
#include "common/Wait.h"
#include "favorites/BzRules.h"
#include "favorites/OffJournal.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <set>

namespace velbrin::testing {
namespace {

constexpr std::int64_t kStuckMinutes = 15;

enum Action { ChooseAccount, StopStartLoop, Reload, SwitchBz, Type, Restart, kActions };
const char* const kActionNames[kActions] = {"account", "loop", "reload", "bz", "typing", "restart"};

class UserSoak : public AllLoops {
  protected:
    std::mt19937 rng{20261217};
    std::array<int, kActions> actions{};
    int checks = 0, stuck = 0;
    // Per loop (basic, group, favorites): wanted as the user last left it, since when, its passes seen
    // and the minute of the last new one.
    std::array<bool, 3> wanted{true, true, true};
    std::array<std::int64_t, 3> wantedSince{}, lastPassMinute{};
    std::array<int, 3> passesSeen{};
    std::array<std::atomic<int>, 3> passes{};
    std::string userPaused;       // a keyword of slot A the user paused on the ad centre's site
    Control* mistyped = nullptr;  // a box the user typed into, mended at the next minute
    QString mistypedBefore;

    void SetUp() override {
        AllLoops::SetUp();
        if (HasFatalFailure()) return;
        log_->onLine = [this](int, const QString& text) {
            if (text == QStringLiteral(">>>>>>>>>>>>>>>>> 베이직 데이터 처리 시작")) ++passes[0];
            if (text.contains(QStringLiteral("] 작업 완료"))) ++passes[1];
            if (text == QStringLiteral(">>>>>>>>>>>>>>>>> 즐겨찾기 데이터 처리 시작")) ++passes[2];
        };
    }
    std::int64_t Minute() const { return (clock.elapsed() + kMinuteMs / 2) / kMinuteMs; }

    // The keywords of the ticked slots the ad centre has off, except the user's own.
    std::set<std::string> OffByProgram() {
        std::set<std::string> off;
        for (int slot = 0; slot < 2; ++slot)
            for (const QStringList& row : form.FavoriteGrid(slot)->rows()) {
                const std::string id = row.value(KeywordGrid::KeywordId).toStdString();
                const auto k = server_->keyword(id);
                if (k && k->userLock && id != userPaused) off.insert(id);
            }
        return off;
    }
    std::set<std::string> Journaled() const {
        std::set<std::string> out;
        for (const QString& id : form.BzJournal().keywordIds(LogChannel::Bz)) out.insert(id.toStdString());
        return out;
    }
    // Whatever the program has off is in the journal (a kill now would still find it); after an action
    // that allows their switch back (`released`), nothing is off and the journal is empty. The user's
    // own pause stays.
    void CheckKeywords(const char* after, bool released) {
        ++checks;
        const std::set<std::string> off = OffByProgram();
        const std::set<std::string> listed = Journaled();
        for (const std::string& id : off)
            EXPECT_TRUE(listed.count(id)) << after << ": " << id << " off, not listed";
        if (released && SessionCredentials::instance().SignedIn() && !form.BzCycleRunning()) {
            EXPECT_TRUE(off.empty()) << after << ": " << off.size() << " keyword(s) left off";
            EXPECT_TRUE(listed.empty()) << after << ": " << listed.size() << " keyword(s) still listed";
        }
        const auto k = server_->keyword(userPaused);
        EXPECT_TRUE(k && k->userLock) << after << ": the user's pause was undone";
    }
    // Every loop the user wants has passed within kStuckMinutes.
    void CheckLoops() {
        ++checks;
        const std::int64_t now = Minute();
        for (size_t i = 0; i < 3; ++i) {
            if (passes[i].load() != passesSeen[i]) {
                passesSeen[i] = passes[i].load();
                lastPassMinute[i] = now;
            } else if (wanted[i] && now - std::max(lastPassMinute[i], wantedSince[i]) > kStuckMinutes) {
                ADD_FAILURE() << "loop " << i << " wanted but without a pass since minute "
                              << lastPassMinute[i];
                ++stuck;
                lastPassMinute[i] = now;
            }
        }
    }
    void StartLoop(size_t i) {
        if (i == 0) form.Button16.click();
        if (i == 1) form.Button32.click();
        if (i == 2) form.Button36.click();
        wanted[i] = true;
        wantedSince[i] = Minute();
    }
    void StopLoop(size_t i) {
        if (i == 0) form.Button17.click();
        if (i == 1) form.Button33.click();
        if (i == 2) form.Button38.click();
        wanted[i] = false;
    }

    // No account, then the account again: signed in anew, the campaign and group chosen again.
    void ChooseAgain() {
        form.Button7.click();  // the bid-group list, which the sign-in reloads
        form.ID_ComboBox.userSelect(0);
        form.ID_ComboBox.userSelect(1);
        if (SessionCredentials::instance().SignedIn() && global_nccAdgroupId.get().isEmpty()) choose(clothes);
        CheckKeywords("account", true);
    }
    void StopOrStartALoop() {
        const size_t i = rng() % 3;
        wanted[i] ? StopLoop(i) : StartLoop(i);
        CheckKeywords("loop", false);
    }
    void SwitchBzOverOrBack() {
        if (form.BZExe.checked()) {
            form.BZNotExe.userSetChecked(true);
            CheckKeywords("BZ 중지", true);
        } else {
            form.BZExe.userSetChecked(true);  // refused while the favorites loop is stopped
            CheckKeywords("BZ 실행", false);
        }
    }
    void TypeIntoABox() {
        static const char* const texts[] = {"x", "", "-5", "99999999999", "120", "3"};
        Control* boxes[] = {&form.BasciWaitTimeEdit, &form.LabelWaitTimeEdit, &form.BzRankCheckWaitTime,
                            &form.BZMaxWaitCnt, &form.SetVal_Edit2};
        mistyped = boxes[rng() % std::size(boxes)];
        mistypedBefore = mistyped->text();
        mistyped->setText(QString::fromUtf8(texts[rng() % std::size(texts)]));
        if (mistyped == &form.SetVal_Edit2) {
            form.ComboBox3.userSelect(3);  // 목표순위, into the visible favorites table
            form.Button39.click();
        }
        CheckKeywords("typing", false);
    }
    // The window closes (Yes) and the program starts again on the same data folder, which signs the
    // account in; then this model goes on as the new program would.
    void CloseAndStartAgain() {
        host.answerYes = true;
        form.SaveAccountListFile();
        form.Button7.click();
        const bool balanceTimer = form.GetBizMoneyTimer.isActive();
        ASSERT_TRUE(form.FormCloseQuery());
        CheckKeywords("close", true);
        ResetShutdown();
        {
            TForm3 next(ProgramOptions{}, data.path());
            SignInAnotherStart(next);
            ++checks;
            EXPECT_TRUE(SessionCredentials::instance().SignedIn());
            EXPECT_TRUE(next.BzJournal().entries(LogChannel::Bz).empty());
            EXPECT_TRUE(OffByProgram().empty());
        }
        if (global_nccAdgroupId.get().isEmpty()) choose(clothes);
        form.TimerGetToken.start(600000);
        form.ThreadTimer.start(kMinuteMs);
        if (balanceTimer) form.GetBizMoneyTimer.start();
        for (size_t i = 0; i < 3; ++i)
            if (wanted[i]) StartLoop(i);
        if (wanted[2]) form.BZExe.userSetChecked(true);
    }
    void Act() {
        const auto action = static_cast<Action>(rng() % kActions);
        ++actions[action];
        switch (action) {
            case ChooseAccount:
                ChooseAgain();
                break;
            case StopStartLoop:
                StopOrStartALoop();
                break;
            case Reload:
                form.Button34.click();
                CheckKeywords("reload", false);
                break;
            case SwitchBz:
                SwitchBzOverOrBack();
                break;
            case Type:
                TypeIntoABox();
                break;
            case Restart:
                CloseAndStartAgain();
                break;
            case kActions:
                break;
        }
    }
};

TEST_F(UserSoak, ADayWithAUserWhoActsAtRandomMoments) {
    const int hours = SoakHours();
    StartAllLoops(120, 10);
    if (HasFatalFailure()) return;
    form.id_com();
    userPaused = form.NextGrid100.cell(KeywordGrid::KeywordId, 0).toStdString();
    ASSERT_TRUE(server_->setKeywordLock(userPaused, true, "GROUP_PAUSED"));

    sandbox::FaultRates rates;
    rates.seed = 20261217;
    rates.errorRate = 0.02;
    rates.dropRate = 0.005;
    server_->setFaultRates(rates);

    int bids = 0;
    bool busy = false;  // an action under way (its waits let the minute timer in)
    ClockTimer minutes;
    QObject::connect(&minutes, &ClockTimer::timeout, &minutes, [&] {
        const std::int64_t minute = Minute();
        if (minute == 3) ArmBz();
        if (minute % 10 == 9) server_->expireAllTokens(minute % 60 == 39);
        if (minute % 30 == 15)
            server_->setBalance(server_->balance() - 5000);  // spending past BZ's threshold
        if (minute % 60 == 0) {
            bids += CheckBids();
            for (const auto& r : requests())
                EXPECT_EQ(r.path.find(userPaused), std::string::npos)
                    << "the user's pause touched: " << r.target;
            server_->clearRequests();
        }
        if (busy) return;
        busy = true;
        if (mistyped) mistyped->setText(mistypedBefore);  // mended a minute later
        mistyped = nullptr;
        CheckLoops();
        if (minute > 5 && rng() % 6 == 0) Act();
        busy = false;
    });
    if (!RunDay(minutes, hours)) return;

    // The end of the day: every loop wanted again, BZ stopped; nothing left off.
    SignInAdvertiser();
    form.BZNotExe.userSetChecked(true);
    const std::set<std::string> left = OffByProgram();
    EXPECT_TRUE(left.empty());
    bids += CheckBids();
    for (const auto& r : requests()) EXPECT_EQ(r.path.find(userPaused), std::string::npos) << r.target;
    EXPECT_TRUE(server_->keyword(userPaused)->userLock);

    std::printf("user soak: %d simulated hours; actions:", hours);
    for (int a = 0; a < kActions; ++a)
        std::printf(" %s %d", kActionNames[a], actions[static_cast<size_t>(a)]);
    std::printf("; checks %d; bids %d; keywords left off %zu; loops found stuck %d; errors shown %lld\n",
                checks, bids, left.size(), stuck, static_cast<long long>(host.errors.size()));
    for (int a = 0; a < kActions; ++a) EXPECT_GT(actions[static_cast<size_t>(a)], 0) << kActionNames[a];
    EXPECT_EQ(stuck, 0);
    // A click that meets an expired session or a faulty answer shows the ad centre's error, as the window
    // does: an error status, or the connection the sandbox dropped without an answer. Nothing else may
    // reach the user as an error.
    for (const QString& error : host.errors)
        EXPECT_TRUE(error.startsWith(QStringLiteral("Error: HTTP/1.1 ")) ||
                    error == QStringLiteral("Error: Empty reply from server"))
            << error.toStdString();
}

}  // namespace
}  // namespace velbrin::testing
