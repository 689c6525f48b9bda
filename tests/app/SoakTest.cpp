// The window model for a day on the test clock against a faulty sandbox: the one-group, multi-group and
// favorites loops run with the biz-money scheduler armed, while the ad centre answers 5% of requests with
// an error status, drops 1% of connections, demands a captcha for 1% of previews, expires the tokens every
// ten minutes and sees a spending spike every hour. At the end every loop is alive, the session is signed
// in, no keyword is left switched off, every bid kept its row's limits, the saved files are whole and the
// memory has not grown. The simulated hours come from VELBRIN_SOAK_HOURS (at least 3; the soak run sets
// 24).
#include "AllLoopsFixture.h"
#include "SoakHours.h"
#include "bidding/KeywordOptions.h"
#include "bidding/OptionFilePath.h"
#include "common/ClockTimer.h"
#include "common/FileWrite.h"
#include "session/AccountList.h"
#include "session/GridTextFile.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace velbrin::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryMeasured = false;
#else
constexpr bool kMemoryMeasured = true;
#endif

constexpr std::int64_t kSpike = 5000;  // won spent at once, once an hour: past BZ's threshold

// Resident memory of this process in KiB.
std::int64_t ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE) / 1024;
}

// Heap memory in use, every arena's, in KiB: what a leak grows. The resident size moves with what the
// allocator keeps free and with the arenas of threads that came and went (the watchdog's restarts), more
// so on a loaded machine, so it is printed but not judged.
std::int64_t HeapInUseKiB() {
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<std::int64_t>((heap.uordblks + heap.hblkhd) / 1024);
}

// Counts of the log lines that show what the program did.
struct Tally {
    std::atomic<int> basicCycles{0}, groupPasses{0}, favoritePasses{0}, bidsConfirmed{0}, basicRestarts{0},
        groupRestarts{0}, labelRestarts{0}, relogins{0}, tokenRefreshes{0}, bzCycles{0}, captchaPauses{0};
    void see(const QString& text) {
        static const struct {
            const char* fragment;
            std::atomic<int> Tally::*counter;
            bool whole;
        } kinds[] = {
            {">>>>>>>>>>>>>>>>> 베이직 데이터 처리 시작", &Tally::basicCycles, true},
            {"] 작업 완료", &Tally::groupPasses, false},
            {">>>>>>>>>>>>>>>>> 즐겨찾기 데이터 처리 시작", &Tally::favoritePasses, true},
            {"*************** 입찰성공 [", &Tally::bidsConfirmed, false},
            {"BasicLoop 강제 종료됨. 다시 실행", &Tally::basicRestarts, true},
            {"GroupLoop 강제 종료됨. 다시 실행", &Tally::groupRestarts, true},
            {"LabelLoop 강제 종료됨. 다시 실행", &Tally::labelRestarts, true},
            {"... 네이버 로그인 재시도...", &Tally::relogins, true},
            {" 최신 토큰 정보 얻음.. break [", &Tally::tokenRefreshes, false},
            {"BZ 비즈머니 차액초과 대기:: Start wait time=>", &Tally::bzCycles, false},
            {"30초 대기 [보안문자]", &Tally::captchaPauses, false},
        };
        for (const auto& k : kinds) {
            const QString fragment = QString::fromUtf8(k.fragment);
            if (k.whole ? text == fragment : text.contains(fragment)) ++(this->*k.counter);
        }
    }
};

class Soak : public AllLoops {
  protected:
    Tally tally;
    // What each save was meant to write, taken from the tables under the same hold as the save.
    struct Saved {
        QString optionsPath, optionsText;  // the group's option file
        QString groupListPath;             // the bid-group list
        QByteArray groupListBytes;
        QString accountsPath;  // the account list: ids and kinds (the passwords are protected anew)
        GridRows accounts;
    };
    std::optional<Saved> saved;

    // glibc gives threads heaps of their own, and a day's many short-lived threads (connections, loops
    // the watchdog restarts) spread the memory over them: with one heap the figure is the program's.
    Soak() { mallopt(M_ARENA_MAX, 1); }

    void SetUp() override {
        AllLoops::SetUp();
        if (HasFatalFailure()) return;
        log_->onLine = [this](int channel, const QString& text) {
            tally.see(text);
            if (std::getenv("VELBRIN_SOAK_TRACE"))
                std::printf("%s %d %s\n", qPrintable(clock.now().toString(QStringLiteral("d HH:mm:ss"))),
                            channel, text.toUtf8().constData());
        };
    }

    // What the user saves now and then: the visible slot's options, the bid-group list, the accounts.
    void SaveFiles(const sandbox::GroupInfo& g) {
        form.Button35Click();
        Saved meant;
        {
            const auto hold = form.NextGrid5.hold();
            meant.groupListPath = form.GroupListFilePath(kLoginId);
            meant.groupListBytes = EncodeGridText(form.NextGrid5.rows(), form.NextGrid5.columnCount());
            form.Button7Click();
        }
        {
            const auto hold = form.NextGrid_IDLIST.hold();
            meant.accountsPath = form.AccountListFilePath();
            meant.accounts = AccountCells(form.NextGrid_IDLIST.rows());
            form.SaveAccountListFile();
        }
        {
            const auto hold = form.NextGrid1.hold();
            meant.optionsPath = OptionFilePath(data.path(), kLoginId, Q(g.id));
            meant.optionsText = KeywordOptionsText(form.NextGrid1.rows()) + QStringLiteral("\r\n");
            form.Button15Click();
        }
        saved = std::move(meant);
    }
    // An account list's cells without the protected password.
    static GridRows AccountCells(GridRows rows) {
        for (QStringList& row : rows) row.removeAt(AccountTable::AccountPassword);
        return rows;
    }
};

TEST_F(Soak, ADayOfAllLoopsAndTheSchedulerUnderFaults) {
    const int hours = std::max(3, SoakHours());  // memory is judged over the hours after the second
    StartAllLoops(120, 10);
    if (HasFatalFailure()) return;

    sandbox::FaultRates rates;
    rates.seed = 20240304;
    rates.errorRate = 0.05;
    rates.dropRate = 0.01;
    rates.captchaRate = 0.01;
    server_->setFaultRates(rates);
    server_->clearRequests();

    int bids = 0;
    // Memory is compared with its figure after the second hour, or in a longer day after its first eighth:
    // the first hours still allocate what the program keeps from then on (a heap profile of a whole day
    // shows no growth after the second hour).
    const int referenceHour = std::max(2, hours / 8);
    std::int64_t rssReference = 0, heapReference = 0;
    // The day's events at their minute on the program's clock, from a timer of its own: the waits of
    // the window's thread (a BZ cycle, a re-login) move the time as well, and the timer still fires on time.
    ClockTimer minutes;
    QObject::connect(&minutes, &ClockTimer::timeout, &minutes, [&] {
        const std::int64_t minute = (clock.elapsed() + kMinuteMs / 2) / kMinuteMs;
        // BZ switched on a few minutes in, so that its ticks do not share the token timer's minute.
        if (minute == 3) ArmBz();
        // Every token dies a minute before the timer's refresh; once an hour the refresh token too.
        if (minute % 10 == 9) server_->expireAllTokens(minute % 60 == 39);
        if (minute % 60 == 30) server_->setBalance(server_->balance() - kSpike);  // the spending spike
        if (minute % 60 == 0) {
            bids += CheckBids();
            server_->clearRequests();
            log_->clear();
            // The views hold up to 3000 lines each and then start again: cleared here, so that the memory
            // compared below is the same views' emptiness at each hour, not how full they happened to be.
            for (const auto& place : TForm3::LogViewPlaces) (form.*place.view).clear();
            SaveFiles(clothes);
            if (minute == 60 * referenceHour) {
                rssReference = ResidentKiB();
                heapReference = HeapInUseKiB();
            }
            if (std::getenv("VELBRIN_SOAK_TRACE"))
                std::printf("RSS %d h: %lld KiB, heap in use %lld KiB\n", static_cast<int>(minute / 60),
                            static_cast<long long>(ResidentKiB()), static_cast<long long>(HeapInUseKiB()));
        }
    });
    if (!RunDay(minutes, hours)) return;
    const std::int64_t rssEnd = ResidentKiB();
    const std::int64_t heapEnd = HeapInUseKiB();
    const sandbox::FaultsSeen faults = server_->faultsSeen();

    std::printf(
        "soak: %d simulated hours; passes: basic %d, group %d, favorites %d; bids sent %d, confirmed %d; "
        "BZ off/on cycles %d; watchdog restarts: basic %d, group %d, favorites %d; token refreshes %d; "
        "re-logins %d; captcha pauses %d; "
        "faults seen: %llu errors, %llu drops, %llu captchas in %llu requests; RSS %lld KiB at %d h, %lld "
        "KiB "
        "at the end; heap in use %lld KiB at %d h, %lld KiB at the end\n",
        hours, tally.basicCycles.load(), tally.groupPasses.load(), tally.favoritePasses.load(), bids,
        tally.bidsConfirmed.load(), tally.bzCycles.load(), tally.basicRestarts.load(),
        tally.groupRestarts.load(), tally.labelRestarts.load(), tally.tokenRefreshes.load(),
        tally.relogins.load(), tally.captchaPauses.load(), static_cast<unsigned long long>(faults.errors),
        static_cast<unsigned long long>(faults.drops), static_cast<unsigned long long>(faults.captchas),
        static_cast<unsigned long long>(faults.requests), static_cast<long long>(rssReference), referenceHour,
        static_cast<long long>(rssEnd), static_cast<long long>(heapReference), referenceHour,
        static_cast<long long>(heapEnd));

    // No crash, and every loop alive (the watchdog brings back one a failure ended within its minute).
    clock.advance(kMinuteMs);
    QCoreApplication::processEvents();
    for (LoopThread* loop : form.Loops()) {
        EXPECT_GT(loop->tag(), 0);
        EXPECT_FALSE(loop->stopped());
    }
    // Every loop worked through the day (at most a cycle each 2 minutes; fewer when a failure ended the
    // cycle or a slow build let a BZ cycle's waits run ahead of it).
    EXPECT_GT(tally.basicCycles.load(), hours * 5);
    EXPECT_GT(tally.groupPasses.load(), hours * 5);
    EXPECT_GT(tally.favoritePasses.load(), hours * 5);
    EXPECT_GT(bids, hours * 10);
    EXPECT_GE(tally.bzCycles.load(), hours - 1);
    // The session lived through the expiries: refreshed by the timer, signed in again when refused.
    // Each of the six expiries an hour is answered by the timer's refresh or, when the refresh token is
    // gone (once an hour) or a balance check meets the expired session first, by a sign-in.
    EXPECT_GE(tally.tokenRefreshes.load(), hours);
    EXPECT_GE(tally.relogins.load(), hours - 1);
    EXPECT_GE(tally.tokenRefreshes.load() + tally.relogins.load(), hours * 5);
    server_->clearRequests();
    EXPECT_GT(form.CheckBizMoney(), 0);
    EXPECT_TRUE(requests("POST", "/auth/login").empty());  // no sign-in was needed for it
    // No keyword of the ticked favorites left switched off by BZ (none of them was paused by the user).
    for (int slot = 0; slot < 2; ++slot) {
        const KeywordGrid* table = form.FavoriteGrid(slot);
        for (int row = 0; row < table->rowCount(); ++row) {
            const auto k = server_->keyword(table->cell(KeywordGrid::KeywordId, row).toStdString());
            ASSERT_TRUE(k);
            EXPECT_FALSE(k->userLock) << k->keyword;
        }
    }
    // The files saved along the way are whole: what the last save meant to write.
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->optionsText.isEmpty());
    QFile options(saved->optionsPath);  // UTF-8, one line
    ASSERT_TRUE(options.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(options.readAll()), saved->optionsText);
    QFile groupList(saved->groupListPath);
    ASSERT_TRUE(groupList.open(QIODevice::ReadOnly));
    EXPECT_EQ(groupList.readAll(), saved->groupListBytes);
    GridRows accounts;
    ASSERT_TRUE(ReadGridTextFile(saved->accountsPath, accounts));
    ASSERT_FALSE(saved->accounts.empty());
    EXPECT_EQ(AccountCells(accounts), saved->accounts);
    // Heap in use after the day within a fifth of the heap in use at the reference hour: an hour's work
    // moves it by up to about a tenth (requests and lines in flight at the moment it is read), a leak of a
    // kilobyte per logged step passes a fifth within the hour (a sanitizer's build holds freed
    // memory back for its own checks: there the figure says nothing about the program).
    ASSERT_GT(rssReference, 0);
    if (kMemoryMeasured) {
        ASSERT_GT(heapReference, 0);
        EXPECT_LE(heapEnd, heapReference + heapReference / 5);
    }
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace velbrin::testing
