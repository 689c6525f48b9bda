// One pass of the favorites loop against the sandbox: it bids the ticked slots only, checks the bidding
// window and the balance floor (read signed, as the other loops read it) before every slot, pauses
// between passes (10 s for a pause that is no number or zero), and ends the worker when a stop is wanted.
#include "FavoritesFixture.h"
#include "common/SharedState.h"
#include "favorites/LabelLoop.h"
#include "tests/support/LoopLines.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>
#include <QUrlQuery>
#include <stdexcept>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// A fixture builds a LabelLoopEnv whose callbacks read the test's fields (settings, ticked, stop)
// and record what the loop does (running, workerEnds), while the scoped test clock turns each wait
// into an entry of waits rather than a sleep. writeTargets reloads the favorites into the
// fixture's tables, fills every row's bidding cells and saves each filled slot's options, then
// clears requests and log so a test sees only its own pass. Tests then run either
// LabelLoopRunMain, the pass with its pause and stop handling, or Label_BidAll, the slot pass
// alone. They judge the result by the sandbox's recorded requests, counts of Favorites log lines
// and the recorded waits. Two parameterised suites vary the window and floor checks and the pause
// text, and PassMarker is tested on its own.
const QString kStartLine = QString::fromUtf8(">>>>>>>>>>>>>>>>> 즐겨찾기 데이터 처리 시작");
const QString kDoneLine = QString::fromUtf8("^^^^^^^^^^^^^^^^^^ 즐겨찾기  데이터 스레드 완료 ");
const QString kStopLine = QString::fromUtf8("즐겨찾기 ---------------------------");
const QString kBidAllLine = QString::fromUtf8(".... Label_BidAll");

class LabelLoop : public FavoritesTest {
  protected:
    // Noon on a fixed date, inside the 9 to 18 window that the check cases set, so a pass here is
    // never held by the window.
    ScopedTestClock clock{QDateTime(QDate(2024, 3, 4), QTime(12, 0))};
    // Each wait the loop asks of the clock, in milliseconds, in order; nothing really sleeps.
    std::vector<std::int64_t> waits;
    BasicLoopSettings settings;
    std::set<int> ticked;
    // Each showRunning call in order; a whole pass gives true then false.
    std::vector<bool> running;
    // Read through stopWanted after the pass: true means one pass, then the worker is ended
    // without the pause.
    bool stop = false;
    int workerEnds = 0;

    void SetUp() override {
        FavoritesTest::SetUp();
        if (HasFatalFailure()) return;
        clock.onWait = [this](std::int64_t ms) { waits.push_back(ms); };
    }

    LabelLoopEnv env() {
        LabelLoopEnv e;
        e.settings = [this] { return settings; };
        e.currentTime = [] { return CurrentClock().now().time(); };
        e.reload = [this] { ReloadFavorites(page(), LogChannel::Favorites); };
        // Ticked slots answer true and all others false; the optional is never empty here.
        e.ticked = [this](int slot) -> std::optional<bool> { return ticked.count(slot) > 0; };
        e.caption = [this](int slot) { return caption(slot); };
        // A fresh page on every call, so the slot's table is looked up through FavoriteGridByIndex
        // each time.
        e.table = [this](int slot) { return FavoriteGridByIndex(page(), slot, LogChannel::Favorites); };
        e.showRunning = [this](bool on) { running.push_back(on); };
        e.stopWanted = [this] { return stop; };
        e.endWorker = [this] { ++workerEnds; };
        return e;
    }

    // Every filled slot's keywords get a target, a step and the PC device, saved as its label's options.
    void writeTargets() {
        // The reload must succeed first, or the tables hold no keywords to give targets to.
        ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
        for (int slot = 0; slot < kFavoriteSlots; ++slot) {
            KeywordGrid& t = tables[static_cast<size_t>(slot)];
            if (t.rowCount() == 0) continue;
            for (int row = 0; row < t.rowCount(); ++row) {
                t.setCell(KeywordGrid::TargetRank, row, QStringLiteral("1"));
                t.setCell(KeywordGrid::MaxBid, row, QStringLiteral("100000"));
                t.setCell(KeywordGrid::MinBid, row, QStringLiteral("70"));
                t.setCell(KeywordGrid::Device, row, QStringLiteral("PC"));
                t.setCell(KeywordGrid::BidStep, row, QStringLiteral("10"));
            }
            // The page reports visibleTab as the visible tab, so each filled slot is made visible
            // before its options are saved; it goes back to 0 afterwards.
            visibleTab = slot;
            ASSERT_TRUE(SaveFavoriteOptions(page(), LogChannel::Favorites));
        }
        visibleTab = 0;
        // The reload and saves leave requests and lines behind; clearing them lets the tests count
        // only the pass.
        server_->clearRequests();
        log_->clear();
    }
    // The keyword texts of the rank checks, in order.
    QStringList previewed() const {
        QStringList words;
        // FullyDecoded turns the percent-encoded query value back into the keyword text the table
        // holds.
        for (const auto& r : requests("GET", "/api/ncc/impression-preview/power-link"))
            words << QUrlQuery(Q(r.query)).queryItemValue(QStringLiteral("keyword"), QUrl::FullyDecoded);
        return words;
    }
    int count(const QString& line) const { return log_->count(LogChannel::Favorites, line); }
};

TEST_F(LabelLoop, APassBidsTheTickedSlotsOnly) {
    writeTargets();
    ticked = {1};
    // With stop set, LabelLoopRunMain makes exactly one pass and returns.
    stop = true;
    LabelLoopRunMain(env());

    // Only slot 1's two keywords get a rank check, in table order; slot 0's rows are never
    // previewed.
    EXPECT_EQ(previewed(), (QStringList{QStringLiteral("대량키워드0001"), QStringLiteral("대량키워드0002")}));
    const auto bids = requests("PUT", "/api/ncc/keywords");
    ASSERT_FALSE(bids.empty());
    const QStringList bIds = {tables[1].cell(KeywordGrid::KeywordId, 0),
                              tables[1].cell(KeywordGrid::KeywordId, 1)};
    // Each bid body names a slot 1 keyword and none of slot 0's.
    for (const auto& r : bids) {
        const QString body = Q(r.body);
        EXPECT_TRUE(body.contains(bIds[0]) || body.contains(bIds[1])) << r.body;
        for (int row = 0; row < tables[0].rowCount(); ++row)
            EXPECT_FALSE(body.contains(tables[0].cell(KeywordGrid::KeywordId, row))) << r.body;
    }
    EXPECT_EQ(count(QStringLiteral("즐겨찾기 가능 :: 즐겨찾기 B")), 1);
    EXPECT_EQ(count(QStringLiteral("즐겨찾기 불가 :: 즐겨찾기 A")), 1);
    EXPECT_EQ(count(QStringLiteral("즐겨찾기 불가 :: 즐겨찾기 10")), 1);
    // The closing line of Label_BidAll appears once: one pass, not two.
    EXPECT_EQ(count(kBidAllLine), 1);
}

struct CheckCase {
    const char* name;
    bool window;
    QTime time;
    const char* floor;
    std::int64_t balance;
    // Expected counts of the window and floor lines: 10 means one line for each of the ten slots.
    int windowLines, floorLines;
    std::int64_t waitEach;  // each slot's wait, 0: none
};

class LabelLoopChecks : public LabelLoop, public ::testing::WithParamInterface<CheckCase> {};

// Both checks come before every slot, ticked or not: held slots cost their wait each and bid nothing.
TEST_P(LabelLoopChecks, RunBeforeEverySlot) {
    const CheckCase& c = GetParam();
    writeTargets();
    ticked = {1};
    settings.runTimeChecked = c.window;
    settings.runStartTime = QStringLiteral("9");
    settings.runEndTime = QStringLiteral("18");
    settings.bizMoneyFloor = QString::fromUtf8(c.floor);
    // The balance that the floor check compares against the floor text.
    NoteBalanceRead(c.balance);
    // This clock replaces the fixture's for the test body, so it needs its own wait hook to fill
    // waits.
    ScopedTestClock at(QDateTime(QDate(2024, 3, 4), c.time));
    at.onWait = [this](std::int64_t ms) { waits.push_back(ms); };

    Label_BidAll(env(), LogChannel::Favorites);

    EXPECT_EQ(count(kWindowLine), c.windowLines);
    EXPECT_EQ(count(kFloorLine), c.floorLines);
    // A held pass waits once per slot, e.g. AfterTheWindow gives ten waits of 10000 ms, and it
    // makes no rank check.
    const bool held = c.waitEach > 0;
    EXPECT_EQ(waits,
              held ? std::vector<std::int64_t>(kFavoriteSlots, c.waitEach) : std::vector<std::int64_t>{});
    EXPECT_EQ(previewed().isEmpty(), held);
    EXPECT_EQ(count(QStringLiteral("즐겨찾기 가능 :: 즐겨찾기 B")), held ? 0 : 1);
}

// OutsideTheWindowWins, at 07:00 with a floor of 100 over a balance of 50, logs only window lines,
// so the window check comes first and the floor check is then skipped; a floor hold costs 30000 ms
// per slot, a window hold 10000.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelLoopChecks,
    ::testing::Values(CheckCase{"InsideTheWindow", true, QTime(12, 0), "-100", 0, 0, 0, 0},
                      CheckCase{"AfterTheWindow", true, QTime(20, 30), "-100", 0, 10, 0, 10000},
                      CheckCase{"WindowOff", false, QTime(20, 30), "-100", 0, 0, 0, 0},
                      // "-100" is a floor of minus 100: a balance of 50 is above it.
                      CheckCase{"NegativeFloorBelowTheBalance", true, QTime(12, 0), "-100", 50, 0, 0, 0},
                      CheckCase{"FloorAboveTheBalance", true, QTime(12, 0), "100", 50, 0, 10, 30000},
                      CheckCase{"OutsideTheWindowWins", true, QTime(7, 0), "100", 50, 10, 0, 10000}),
    [](const auto& info) { return std::string(info.param.name); });

// The pause text given as waitSeconds, the last wait expected in milliseconds, and whether the
// fallback line is logged.
struct PauseCase {
    const char* name;
    const char* text;
    std::int64_t waitMs;
    bool logged;
};

class LabelLoopPause : public LabelLoop, public ::testing::WithParamInterface<PauseCase> {};

// A pause that is no whole number above 0 would run the passes back to back, each repeating every
// label's requests.
TEST_P(LabelLoopPause, FollowsThePassAndFallsBackToTenSeconds) {
    const PauseCase& c = GetParam();
    settings.waitSeconds = QString::fromUtf8(c.text);
    // stop stays false, so the pass ends with the pause and the worker is never ended.
    LabelLoopRunMain(env());
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.back(), c.waitMs);
    // The pause line shows the text as entered, even when the loop falls back to 10 seconds.
    EXPECT_EQ(count(QStringLiteral(">>>>>>>>>>>>>>>>>> 즐겨찾기  데이터 완료 대기시간 [%1]초")
                        .arg(settings.waitSeconds)),
              1);
    EXPECT_EQ(
        log_->contains(
            QStringLiteral("즐겨찾기 입찰대기시간 [%1] 사용 불가 - 10초 대기").arg(settings.waitSeconds)),
        c.logged);
    EXPECT_EQ(workerEnds, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LabelLoopPause,
    ::testing::Values(PauseCase{"Default", "10", 10000, false}, PauseCase{"Three", " 3 ", 3000, false},
                      PauseCase{"NotANumber", "abc", 10000, true}, PauseCase{"Zero", "0", 10000, true},
                      PauseCase{"Negative", "-5", 10000, true}, PauseCase{"Empty", "", 10000, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LabelLoop, AWantedStopEndsTheWorkerAfterThePassWithoutThePause) {
    writeTargets();
    ticked = {0};
    stop = true;
    LabelLoopRunMain(env());
    // No pause after the pass, the worker ended once, and the stop line comes just before the done
    // line.
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(workerEnds, 1);
    const QStringList lines = log_->texts(LogChannel::Favorites);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.first(), kStartLine);
    EXPECT_EQ(lines.at(lines.size() - 2), kStopLine);
    EXPECT_EQ(lines.last(), kDoneLine);
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    // The stop takes effect only after the pass: the ticked slot was still checked.
    EXPECT_FALSE(previewed().isEmpty());
}

TEST_F(LabelLoop, AFailedReloadEndsThePassWithItsClosingLineAndEscapes) {
    // The labels endpoint answers 500, so the reload fails and its exception leaves
    // LabelLoopRunMain, though the done line and running false are written first; no bid pass,
    // pause or worker end follows.
    server_->setFaults({.pathPrefix = "/api/ncc/labels", .status = 500});
    EXPECT_ANY_THROW(LabelLoopRunMain(env()));
    EXPECT_EQ(count(kDoneLine), 1);
    EXPECT_EQ(count(kBidAllLine), 0);
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(workerEnds, 0);
}

TEST_F(LabelLoop, AFailureInsideTheBidPassEndsTheRestOfTheSlots) {
    ticked = {0, 1};
    LabelLoopEnv e = env();
    // Slot 1's table throws; every other slot gets no table.
    e.table = [](int slot) -> KeywordGrid* {
        if (slot == 1) throw std::runtime_error("table gone");
        return nullptr;
    };
    Label_BidAll(e, LogChannel::Favorites);
    // The exception is caught inside Label_BidAll and logged once; the slot after the throwing one
    // gets no line, yet the pass's closing line still comes once.
    EXPECT_EQ(count(QStringLiteral("Label_BidAll 예외 발생: table gone")), 1);
    EXPECT_EQ(count(QStringLiteral("즐겨찾기 가능 :: 즐겨찾기 2")), 1);
    EXPECT_EQ(count(QStringLiteral("즐겨찾기 불가 :: 즐겨찾기 3")), 0);
    EXPECT_EQ(count(kBidAllLine), 1);
}

// waitEnded is true at once when no pass is under way, false after 20 ms while one is, and true as
// soon as another thread ends it.
TEST(PassMarker, TellsAndWaitsForThePassUnderWay) {
    PassMarker marker;
    EXPECT_FALSE(marker.underWay());
    EXPECT_TRUE(marker.waitEnded(std::chrono::milliseconds(0)));
    marker.begin();
    EXPECT_TRUE(marker.underWay());
    EXPECT_FALSE(marker.waitEnded(std::chrono::milliseconds(20)));
    std::thread ender([&] { marker.end(); });
    EXPECT_TRUE(marker.waitEnded(std::chrono::seconds(30)));
    ender.join();
    EXPECT_FALSE(marker.underWay());
}

}  // namespace
