// The learned estimator on tables of rank checks: what each history of checks makes it bid for the
// target, within the row's limits, and the ladder cells it writes.
#include "bidding/LearnedEstimate.h"
#include "bidding/LearnedLadder.h"
#include "bidding/RankLadder.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <vector>

using namespace velbrin;

namespace {

constexpr int kAds = 9;  // a preview page with room left

RankObservation At(std::int64_t bid, int rank, int ads = kAds) {
    return {bid, rank, ads};
}

struct EstimateCase {
    const char* name;
    std::vector<RankObservation> checks;  // oldest first
    int target;
    std::int64_t minimum, maximum;
    std::int64_t low, high;  // the bid chosen lies in [low, high]
};

EstimateLimits Limits(const EstimateCase& c) {
    EstimateLimits l;
    l.target = c.target;
    l.step = 100;
    l.minimum = c.minimum;
    l.maximum = c.maximum;
    l.currentBid = c.checks.empty() ? 0 : c.checks.back().bid;
    return l;
}

std::vector<RankObservation> Repeat(RankObservation first, RankObservation then, int times) {
    std::vector<RankObservation> out{first};
    for (int i = 0; i < times; ++i) out.push_back(then);
    return out;
}

const EstimateCase kCases[] = {
    // Bracketing: short of the target at 500, above it at 1500: a bid strictly between.
    {"NarrowsBetweenShortAndReached", {At(500, 6), At(1500, 1)}, 3, 70, 100000, 510, 1490},
    // Short of the target with nothing known above: climbs, more than one step for several ranks.
    {"ClimbsWhileNeverReached", {At(500, 6)}, 3, 70, 100000, 700, 1500},
    {"ClimbsFromOutbidOnAFullPage", {At(400, 0, 15)}, 3, 70, 100000, 800, 100000},
    // A failed probe: back to the lowest bid known to hold the target.
    {"FailedProbeReturnsToTheHoldingBid", {At(1000, 3), At(800, 5)}, 3, 70, 100000, 1000, 1000},
    // Narrow bracket at the target: held, a margin above the bid found short.
    {"HoldsANarrowBracket", {At(950, 4), At(1000, 3)}, 3, 70, 100000, 1000, 1010},
    // The market moved up: the bid that held now falls short, the old success is passed over.
    {"MarketUpRecoversAboveTheLostBid", {At(1000, 2), At(1000, 2), At(1000, 4)}, 2, 70, 100000, 1010, 1300},
    // The market moved down: short at 800 long ago, enough at 700 now: the old failure is passed over
    // and a lower bid is tried.
    {"MarketDownProbesBelowTheHeldBid", {At(800, 6), At(700, 2)}, 3, 70, 100000, 350, 690},
    // Limits: never above the maximum, never below the minimum; the minimum wins over the maximum.
    {"ClimbStopsAtTheMaximum", {At(900, 9)}, 2, 70, 1200, 1200, 1200},
    {"ProbeStopsAtTheMinimum", {At(1000, 1)}, 5, 900, 100000, 900, 900},
    {"MinimumWinsOverMaximum", {At(500, 6)}, 3, 300, 200, 300, 300},
    // A keyword never shown while the page has room: the bid is not what keeps it out, so it is held.
    {"NeverShownIsHeld", {At(600, 0), At(600, 0), At(600, 0)}, 3, 70, 100000, 600, 600},
    // The preview could not be read (no ads, rank 0): nothing learned, the bid held.
    {"UnreadablePreviewIsHeld", {At(1000, 3), At(700, 0, 0)}, 3, 70, 100000, 700, 700},
    {"NoChecksAtAllGivesTheLowestBid", {}, 3, 70, 100000, 70, 70},
    // Forgetting: a failure older than the remembered checks no longer bounds the probe.
    {"OldFailureIsForgotten", Repeat(At(990, 4), At(1000, 3), static_cast<int>(kRememberedChecks)), 3, 70,
     100000, 500, 990},
    {"RecentFailureStillBounds", Repeat(At(990, 4), At(1000, 3), static_cast<int>(kRememberedChecks) - 1), 3,
     70, 100000, 1000, 1050},
};

class LearnedEstimateCase : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(LearnedEstimateCase, ChoosesABidWithinTheExpectedRange) {
    const EstimateCase& c = GetParam();
    const LearnedEstimate e = EstimateRankBids(c.checks, Limits(c));
    EXPECT_GE(e.bid, c.low);
    EXPECT_LE(e.bid, c.high);
    // The target's rung is the bid; better ranks never look cheaper than worse ones.
    EXPECT_EQ(e.rungs[static_cast<std::size_t>(c.target - 1)], e.bid);
    for (std::size_t r = 1; r < e.rungs.size(); ++r)
        EXPECT_GE(e.rungs[r - 1], e.rungs[r]) << "rank " << r + 1;
}

INSTANTIATE_TEST_SUITE_P(Checks, LearnedEstimateCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LearnedEstimate, ReadsWhatACheckSaysAboutTheBid) {
    EXPECT_TRUE(TellsAboutBid(At(500, 3)));
    EXPECT_TRUE(TellsAboutBid(At(500, 0, kFullPreviewPage)));  // pushed off a full page
    EXPECT_FALSE(TellsAboutBid(At(500, 0)));                   // missing from a page with room
    EXPECT_FALSE(TellsAboutBid(At(500, 0, 0)));                // nothing read
    EXPECT_FALSE(TellsAboutBid(At(500, -4, 0)));               // captcha
}

// A market that stands still: rivals bid 2000, 1500, 1200, 900, 600, 300; the least bid for rank 3 is
// 1210. From far below, the estimator reaches the target within a few checks and settles close over it.
TEST(LearnedEstimate, SettlesCloseOverTheLeastBidOfAStandingMarket) {
    const std::vector<std::int64_t> rivals = {2000, 1500, 1200, 900, 600, 300};
    const auto rankOf = [&](std::int64_t bid) {
        int rank = 1;
        for (std::int64_t r : rivals) rank += r >= bid ? 1 : 0;
        return rank;
    };
    EstimateLimits limits;
    limits.target = 3;
    limits.step = 100;
    limits.minimum = 70;
    limits.maximum = 100000;
    std::vector<RankObservation> checks;
    std::int64_t bid = 400;
    int reached = 0;
    for (int check = 1; check <= 15; ++check) {
        checks.push_back(At(bid, rankOf(bid), static_cast<int>(rivals.size()) + 1));
        if (reached == 0 && rankOf(bid) <= 3) reached = check;
        limits.currentBid = bid;
        bid = EstimateRankBids(checks, limits).bid;
    }
    EXPECT_GE(reached, 1);
    EXPECT_LE(reached, 3);
    EXPECT_LE(rankOf(bid), 3);
    EXPECT_LE(bid, 1210 * 110 / 100);
}

// On a table row: the check is remembered for the keyword and the ladder cells hold the estimates.
TEST(LearnedLadder, WritesTheEstimatesIntoTheRow) {
    RankMemory::instance().forget();
    KeywordGrid grid;
    QStringList cells;
    for (int c = 0; c < KeywordGrid::ColumnCount; ++c) cells.append(QString());
    cells[KeywordGrid::KeywordId] = QStringLiteral("nkw-1");
    cells[KeywordGrid::BidAmt] = QStringLiteral("500");
    cells[KeywordGrid::TargetRank] = QStringLiteral("3");
    cells[KeywordGrid::BidStep] = QStringLiteral("100");
    cells[KeywordGrid::MinBid] = QStringLiteral("70");
    cells[KeywordGrid::MaxBid] = QStringLiteral("100000");
    cells[KeywordGrid::CurrentRank] = QStringLiteral("6");
    cells[KeywordGrid::AdCount] = QStringLiteral("9");
    grid.addRow(cells);
    BuildLearnedLadder(0, grid, LogChannel::Main);
    EXPECT_EQ(grid.cell(KeywordGrid::CurrentBid, 0), QStringLiteral("500"));
    const std::int64_t climbed = LadderRung(grid, 0, 3);
    EXPECT_GT(climbed, 500);
    for (int rank = 1; rank <= kLadderRungs; ++rank)
        EXPECT_FALSE(grid.cell(KeywordGrid::RankBid1 + rank - 1, 0).isEmpty());

    // The next check found the climbed bid at rank 1: the next estimate lies between the two bids.
    grid.setCell(KeywordGrid::BidAmt, 0, QString::number(climbed));
    grid.setCell(KeywordGrid::CurrentRank, 0, QStringLiteral("1"));
    BuildLearnedLadder(0, grid, LogChannel::Main);
    const std::int64_t narrowed = LadderRung(grid, 0, 3);
    EXPECT_GT(narrowed, 500);
    EXPECT_LT(narrowed, climbed);
    RankMemory::instance().forget();
}

}  // namespace
