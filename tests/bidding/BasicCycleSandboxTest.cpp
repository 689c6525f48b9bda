// One cycle of the one-group loop against the sandbox: the bidding window and the balance floor hold it
// without a request, otherwise it reloads the group, runs the pass and waits.
#include "BiddingFixture.h"
#include "bidding/BasicLoop.h"
#include "bidding/GroupKeywords.h"
#include "common/Alerts.h"
#include "common/SharedState.h"
#include "tests/support/LoopLines.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

#include <stdexcept>

using namespace velbrin;
using velbrin::testing::kFloorLine;
using velbrin::testing::kWindowLine;

namespace {

// Compared by exact equality, so the trailing spaces of the end and done lines are part of what
// the loop must print. The start line opens each pass, the end line closes a cycle that bid, and
// the done line ends the whole loop.
const QString kStartLine = QString::fromUtf8(">>>>>>>>>>>>>>>>> 베이직 데이터 처리 시작");
const QString kEndLine = QString::fromUtf8(">>>>>>>>>>>>>>>>>> 베이직 데이터 완료 ");
const QString kDoneLine = QString::fromUtf8("^^^^^^^^^^^^^^^^^^ 베이직 데이터 스레드 완료 Done ");

// The fixture's members are the state the loop's callbacks read and write: tests set settings and
// now before a cycle, then check reloads and running afterwards.
class BasicCycle : public velbrin::testing::BiddingSandboxTest {
  protected:
    QTemporaryDir data;
    KeywordGrid grid;
    sandbox::GroupInfo group;
    BasicLoopSettings settings;
    QTime now{12, 0};
    int reloads = 0;
    std::vector<bool> running;
    // stopRequested compares this with reloads, so the default ends BasicBid after its first
    // reload.
    int stopAfter = 1;  // cycles BasicBid runs

    void SetUp() override {
        BiddingSandboxTest::SetUp();
        group = SandboxTest::group("신발");
    }
    // Every callback captures this and reads the members only when it is called, so changes made
    // after Env() still count, and the env must not be used once the fixture is gone.
    BasicLoopEnv Env() {
        BasicLoopEnv env;
        env.settings = [this] { return settings; };
        env.currentTime = [this] { return now; };
        env.reload = [this] {
            ++reloads;
            // Reloading goes through the real select_group on the main channel, so a bidding cycle
            // makes a GET of /api/ncc/keywords and refills grid from the sandbox.
            select_group(QString::fromStdString(group.campaignId), QString::fromStdString(group.id),
                         QString::fromUtf8("신발"), LogChannel::Main, grid, OptionSource{data.path(), {}});
        };
        env.showRunning = [this](bool on) { running.push_back(on); };
        // Turns true once reloads reaches stopAfter; with stopAfter 2 the loop gets through two
        // reloads before it sees the stop.
        env.stopRequested = [this] { return reloads >= stopAfter; };
        return env;
    }
};

// One gate setting and its expected result: a window hold or a bid each cost a 10000 ms wait on
// the clock, and a floor hold costs 30000 ms.
struct GateCase {
    const char* name;
    bool ticked;
    const char* start;
    const char* end;
    QTime time;
    const char* floor;
    std::int64_t balance;
    velbrin::BasicCycle outcome;
    std::int64_t waitedMs;
};

using enum velbrin::BasicCycle;
// With 9 and 18 ticked, 8:59 and 19:00 are held while 9:00 and 18:59 bid, so the whole end hour is
// inside; with 1 and 24, 0:30 is held and 23:30 bids. 4999 under a 5000 floor holds, an equal 5000
// bids, and 5,000원 reads as 5000. When both checks would hold, only the window line shows.
const GateCase kGates[] = {
    {"At0859", true, "9", "18", {8, 59}, "-100", 0, OutsideHours, 10000},
    {"At0900", true, "9", "18", {9, 0}, "-100", 0, Bid, 10000},
    {"At1859", true, "9", "18", {18, 59}, "-100", 0, Bid, 10000},
    {"At1900", true, "9", "18", {19, 0}, "-100", 0, OutsideHours, 10000},
    {"WindowUnticked", false, "9", "18", {3, 0}, "-100", 0, Bid, 10000},
    {"DefaultWindowAfterMidnight", true, "1", "24", {0, 30}, "-100", 0, OutsideHours, 10000},
    {"DefaultWindowAt2330", true, "1", "24", {23, 30}, "-100", 0, Bid, 10000},
    {"DefaultFloorNeverBlocksZero", false, "1", "24", {12, 0}, "-100", 0, Bid, 10000},
    {"FloorAboveBalance", false, "1", "24", {12, 0}, "5000", 4999, BelowFloor, 30000},
    {"FloorEqualsBalance", false, "1", "24", {12, 0}, "5000", 5000, Bid, 10000},
    {"FloorWithUnitText", false, "1", "24", {12, 0}, "5,000원", 4999, BelowFloor, 30000},
    {"WindowBeforeFloor", true, "9", "18", {20, 0}, "5000", 0, OutsideHours, 10000},
};

class BasicCycleGates : public BasicCycle, public ::testing::WithParamInterface<GateCase> {};

TEST_P(BasicCycleGates, HoldWithOneLineAndNoRequestOrBid) {
    const GateCase& c = GetParam();
    settings.runTimeChecked = c.ticked;
    settings.runStartTime = QString::fromUtf8(c.start);
    settings.runEndTime = QString::fromUtf8(c.end);
    settings.bizMoneyFloor = QString::fromUtf8(c.floor);
    now = c.time;
    // Records the balance as actually read, so the floor check has a value to judge.
    NoteBalanceRead(c.balance);

    EXPECT_EQ(BasicBidCycle(grid, Env()), c.outcome);
    EXPECT_EQ(clock.elapsed(), c.waitedMs);
    // A held cycle writes one line and touches nothing else: no request, no reload and no running
    // flag.
    if (c.outcome == OutsideHours || c.outcome == BelowFloor) {
        EXPECT_EQ(log_->texts(0), QStringList{c.outcome == OutsideHours ? kWindowLine : kFloorLine});
        EXPECT_TRUE(server_->requests().empty());
        EXPECT_EQ(reloads, 0);
        EXPECT_TRUE(running.empty());
    } else {
        EXPECT_EQ(reloads, 1);
        EXPECT_EQ(running, std::vector<bool>{true});
        ASSERT_FALSE(log_->texts(0).isEmpty());
        EXPECT_EQ(log_->texts(0).first(), kStartLine);
        EXPECT_EQ(log_->texts(0).last(), kEndLine);
        // The reload filled the grid from the sandbox group, which yields three rows here.
        EXPECT_EQ(grid.rowCount(), 3);
        EXPECT_FALSE(requests("GET", "/api/ncc/keywords").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Bidding, BasicCycleGates, ::testing::ValuesIn(kGates),
                         [](const auto& info) { return std::string(info.param.name); });

// The floor is judged on the last balance actually read: a check that failed leaves 0 in BizMoneyBalance,
// which is no balance; before any read there is nothing to judge.
TEST_F(BasicCycle, AFailedBalanceReadIsNoBalanceOfZero) {
    const struct {
        const char* what;
        bool readBefore;
    } cases[] = {{"a read, then a failed check", true}, {"no balance read yet", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The globals and the alert source persist between iterations, so each case starts from an
        // unknown balance and no alert.
        BizMoneyKnown = false;
        AlertSource::instance().reset();
        if (c.readBefore) NoteBalanceRead(80000);
        // After a read of 80000 in the first case, the 0 left by a failed check must not trip the
        // 5000 floor; in the second case nothing was ever read.
        BizMoneyBalance = 0;
        BizMoneyReadFailed = true;
        settings.bizMoneyFloor = QStringLiteral("5000");
        log_->clear();
        EXPECT_EQ(BasicBidCycle(grid, Env()), Bid);
        EXPECT_FALSE(log_->texts(0).contains(kFloorLine));
        EXPECT_FALSE(AlertSource::instance().last().has_value());  // no balance-floor alert
    }
}

// A mistyped setting is reported; the other check still holds the loop.
TEST_F(BasicCycle, BrokenHourSettingIsReportedAndTheFloorStillHolds) {
    // A balance of 0 under the 5000 floor would hold the cycle whatever the hour check does.
    NoteBalanceRead(0);
    settings.runTimeChecked = true;
    // Not a whole number, so reading it throws; the cycle logs the exception message first and
    // then still applies the floor.
    settings.runStartTime = QStringLiteral("1.5");
    settings.bizMoneyFloor = QStringLiteral("5000");
    EXPECT_EQ(BasicBidCycle(grid, Env()), BelowFloor);
    EXPECT_EQ(log_->texts(0),
              (QStringList{QString::fromUtf8("베이직 Exception message: '1.5' is not a valid integer value"),
                           kFloorLine}));
    EXPECT_TRUE(server_->requests().empty());
}

TEST_F(BasicCycle, BrokenFloorSettingIsReportedAndTheCycleBids) {
    // An unreadable floor is logged and then skipped, so the cycle goes on to reload and bid.
    settings.bizMoneyFloor = QStringLiteral("1-0");
    EXPECT_EQ(BasicBidCycle(grid, Env()), Bid);
    ASSERT_GE(log_->texts(0).size(), 2);
    EXPECT_EQ(log_->texts(0)[0],
              QString::fromUtf8("베이직 Exception message: '1-0' is not a valid integer value"));
    EXPECT_EQ(log_->texts(0)[1], kStartLine);
    EXPECT_EQ(reloads, 1);
}

struct WaitCase {
    const char* text;
    std::int64_t waitedMs;
};

class BasicCycleWaits : public BasicCycle, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(BasicCycleWaits, WaitAfterThePassComesFromTheSetting) {
    settings.waitSeconds = QString::fromUtf8(GetParam().text);
    EXPECT_EQ(BasicBidCycle(grid, Env()), Bid);
    EXPECT_EQ(clock.elapsed(), GetParam().waitedMs);
    const QStringList lines = log_->texts(0);
    ASSERT_GE(lines.size(), 2);
    // The wait line quotes the setting's raw text even when it does not parse, and it comes just
    // before the end line.
    EXPECT_EQ(lines[lines.size() - 2], QString::fromUtf8("베이직--------------------------- [") +
                                           settings.waitSeconds + QString::fromUtf8("]초 대기 "));
    EXPECT_EQ(lines.last(), kEndLine);
}

// Only a positive number waits: 10 gives 10000 ms and 3 gives 3000 ms, while text, an empty value,
// -5 and 0 give no wait.
INSTANTIATE_TEST_SUITE_P(Bidding, BasicCycleWaits,
                         ::testing::Values(WaitCase{"10", 10000}, WaitCase{"3", 3000}, WaitCase{"abc", 0},
                                           WaitCase{"", 0}, WaitCase{"-5", 0}, WaitCase{"0", 0}));

// Two cycles of the default 10 s wait add up to the 20000 ms checked below.
TEST_F(BasicCycle, LoopRunsUntilStoppedThenGivesTheButtonsBack) {
    stopAfter = 2;
    BasicBid(grid, Env());
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(log_->count(0, kStartLine), 2);
    EXPECT_EQ(log_->texts(0).last(), kDoneLine);
    // Running from the thread's start (stop offered at once), again at each cycle's reload, then done.
    EXPECT_EQ(running, (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(clock.elapsed(), 20000);
}

TEST_F(BasicCycle, AFailureEscapingTheCycleEndsTheLoopAfterTheDoneLine) {
    // Only the first keywords request gets a malformed body, so the failure comes from the first
    // reload, with stopAfter set high enough that the stop cannot end the loop first.
    server_->setFaults({.pathPrefix = "/api/ncc/keywords", .count = 1, .malformedBody = true});
    stopAfter = 5;
    EXPECT_THROW(BasicBid(grid, Env()), std::exception);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(log_->texts(0).last(), kDoneLine);
    // Running is shown at the thread's start and again at the one reload, then false as the loop
    // ends despite the throw.
    EXPECT_EQ(running, (std::vector<bool>{true, true, false}));
    EXPECT_TRUE(Bids().empty());
}

// Going by these cases, spaces and non-number marks such as the comma and 원 are dropped, text with
// no digits gives 0, and a fraction or 99999999999 throws.
TEST(BasicLoopSettings, WholeNumbersThroughNumberChars) {
    EXPECT_EQ(SettingNumber(QStringLiteral("24")), 24);
    EXPECT_EQ(SettingNumber(QStringLiteral(" -100 ")), -100);
    EXPECT_EQ(SettingNumber(QString::fromUtf8("5,000원")), 5000);
    EXPECT_EQ(SettingNumber(QStringLiteral("abc")), 0);
    EXPECT_THROW(SettingNumber(QStringLiteral("9.5")), std::runtime_error);
    EXPECT_THROW(SettingNumber(QStringLiteral("99999999999")), std::runtime_error);
}

}  // namespace
