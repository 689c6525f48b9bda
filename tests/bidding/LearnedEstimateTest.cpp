// The learned estimator on tables of rank checks: what each history of checks makes it bid for the
// target, within the row's limits, and the ladder cells it writes.
#include "bidding/BidEstimator.h"
#include "bidding/LearnedEstimate.h"
#include "bidding/LearnedLadder.h"
#include "bidding/RankLadder.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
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
    bool first = false;      // the keyword's first learned bid
};

EstimateLimits Limits(const EstimateCase& c) {
    EstimateLimits l;
    l.target = c.target;
    l.step = 100;
    l.minimum = c.minimum;
    l.maximum = c.maximum;
    l.currentBid = c.checks.empty() ? 0 : c.checks.back().bid;
    l.firstBid = c.first;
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
    // Two checks short of it price a rank (250 won from rank 8 to 6): the climb to rank 3 aims past the
    // three ranks' price into the target's span, not at its edge (1750).
    {"ClimbsPastWhatTheRanksToGainCost", {At(500, 8), At(1000, 6)}, 3, 70, 100000, 1800, 2000},
    // Short again after holding the target: back between the short bid and the one that held, over the
    // two rivals estimated between them.
    {"ShortAgainAimsBetweenTheShortAndTheHoldingBid", {At(1000, 3), At(800, 5)}, 3, 70, 100000, 940, 1000},
    // Narrow bracket at the target: held, a margin above the bid found short.
    {"HoldsANarrowBracket", {At(950, 4), At(1000, 3)}, 3, 70, 100000, 1000, 1010},
    // At the target the ad below sets the price: the bid is held, not probed lower.
    {"HoldsTheBidAtTheTarget", {At(1000, 3)}, 3, 70, 100000, 1000, 1000},
    // Above the target: always lower, a share per rank to give up while nothing short is known.
    {"AboveTheTargetComesDown", {At(1000, 1)}, 3, 70, 100000, 800, 990},
    {"AboveTheTargetAimsIntoTheSpanAboveAShortBid", {At(600, 5), At(1000, 1)}, 4, 70, 100000, 610, 800},
    // The market moved up: the bid that held now falls short, the old success is passed over.
    {"MarketUpRecoversAboveTheLostBid", {At(1000, 2), At(1000, 2), At(1000, 4)}, 2, 70, 100000, 1010, 1300},
    // One rank lost at the held bid: the rival that passed it stands just over it; the bid goes just past
    // it, not past the rival above as well.
    {"MarketUpRecoversJustOverTheRivalThatPassed", {At(1000, 3), At(1000, 4)}, 3, 70, 100000, 1010, 1080},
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
    // Only the latest checks count: a failure older than them no longer bounds the bid, one among them does.
    {"OldFailureIsForgotten", Repeat(At(900, 4), At(1000, 1), 6), 3, 70, 100000, 500, 890},
    {"RecentFailureStillBounds", Repeat(At(900, 4), At(1000, 1), 5), 3, 70, 100000, 910, 990},
    // The first learned bid moves from the bid in force by at most a fifth of it or the ladder's move
    // (100 won per rank), whichever is more: the climb from rank 8 to 3 would otherwise triple it.
    {"FirstBidClimbsNoMoreThanTheLaddersMove", {At(1500, 8)}, 3, 70, 100000, 2000, 2000, true},
    {"FirstBidClimbsAFifthWhenThatIsMore", {At(3000, 5)}, 3, 70, 100000, 3600, 3600, true},
    {"FirstBidComesDownNoMoreThanItsBound", {At(2000, 1)}, 5, 70, 100000, 1600, 1990, true},
    {"FirstBidFromOffAFullPage", {At(400, 0, 15)}, 3, 70, 100000, 1200, 1700, true},
    // A remembered check (a start takes them from the history) found a higher bid short: passed.
    {"FirstBidPassesARememberedShortBid", {At(3000, 6), At(1500, 8)}, 3, 70, 100000, 3010, 3010, true},
    // The limits still win over the bound.
    {"FirstBidWithinTheMaximum", {At(1500, 8)}, 3, 70, 1700, 1700, 1700, true},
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

// A market that stands still: rivals bid 2000, 1500, 1200, 900, 600, 300; rank 3 takes a bid over 1200 and
// at most 1500.
const std::vector<std::int64_t> kStanding = {2000, 1500, 1200, 900, 600, 300};

int StandingRank(std::int64_t bid) {
    int rank = 1;
    for (std::int64_t r : kStanding) rank += r >= bid ? 1 : 0;
    return rank;
}

// The ranks of `checks` successive checks on the standing market from the bid `start`.
std::vector<int> RanksFrom(std::int64_t start, int target, int checks) {
    EstimateLimits limits;
    limits.target = target;
    limits.step = 100;
    limits.minimum = 70;
    limits.maximum = 100000;
    std::vector<RankObservation> seen;
    std::vector<int> ranks;
    std::int64_t bid = start;
    for (int check = 1; check <= checks; ++check) {
        seen.push_back(At(bid, StandingRank(bid), static_cast<int>(kStanding.size()) + 1));
        ranks.push_back(StandingRank(bid));
        limits.currentBid = bid;
        limits.firstBid = check == 1;
        bid = EstimateRankBids(seen, limits).bid;
    }
    return ranks;
}

// From far below, the estimator reaches the target within a few checks and then holds exactly it.
TEST(LearnedEstimate, ReachesAndHoldsExactlyTheTargetOfAStandingMarket) {
    const std::vector<int> ranks = RanksFrom(400, 3, 15);
    const auto reached = std::find_if(ranks.begin(), ranks.end(), [](int r) { return r >= 1 && r <= 3; });
    ASSERT_NE(reached, ranks.end());
    EXPECT_LE(reached - ranks.begin() + 1, 4) << "checks to the target";
    for (auto it = ranks.end() - 8; it != ranks.end(); ++it)
        EXPECT_EQ(*it, 3) << "check " << it - ranks.begin() + 1;
}

// Far above the target (rank 1 for target 4 or 5, at over twice its bid): down to exactly the target within
// seven checks (the first one moving a fifth), the
// bid lower at every check above it, and there it stays.
TEST(LearnedEstimate, ComesDownFromAboveTheTargetWithinAFewChecks) {
    for (const int target : {4, 5}) {
        const std::vector<int> ranks = RanksFrom(4000, target, 12);
        ASSERT_EQ(ranks.front(), 1);
        const auto at = std::find(ranks.begin(), ranks.end(), target);
        ASSERT_NE(at, ranks.end()) << "target " << target;
        EXPECT_LE(at - ranks.begin() + 1, 7) << "checks down to target " << target;
        for (auto it = at; it != ranks.end(); ++it)
            EXPECT_EQ(*it, target) << "check " << it - ranks.begin() + 1;
    }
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

// A keyword's first learned bid: its first check, the first after checks recalled at a start, the first
// after each switch to the learned estimator; the others are not.
TEST(RankMemory, TellsTheFirstLearnedBidOfAStartAndOfEachSwitch) {
    RankMemory& memory = RankMemory::instance();
    memory.forget();
    SetBidEstimator(BidEstimator::Learned);
    const QString key = RankMemoryKey(QStringLiteral("nkw-1"), QStringLiteral("PC"));
    EXPECT_TRUE(memory.remember(key, At(500, 6)).firstBid);
    EXPECT_FALSE(memory.remember(key, At(700, 4)).firstBid);
    // A start takes checks from the history: they are remembered, the next bid is still the first.
    const QString recalled = RankMemoryKey(QStringLiteral("nkw-2"), QStringLiteral("PC"));
    memory.remember(recalled, At(1000, 1));
    memory.recall(recalled, {At(900, 3), At(900, 3)});
    const RankMemory::Remembered after = memory.remember(recalled, At(900, 2));
    EXPECT_TRUE(after.firstBid);
    EXPECT_EQ(after.checks.size(), 3u);
    EXPECT_FALSE(memory.remember(recalled, At(800, 3)).firstBid);
    // Switched to the ladder and back: first again, the checks kept.
    SetBidEstimator(BidEstimator::Ladder);
    SetBidEstimator(BidEstimator::Learned);
    SetBidEstimator(BidEstimator::Learned);  // choosing it again is no switch
    const RankMemory::Remembered switched = memory.remember(key, At(700, 4));
    EXPECT_TRUE(switched.firstBid);
    EXPECT_EQ(switched.checks.size(), 3u);
    EXPECT_FALSE(memory.remember(key, At(700, 4)).firstBid);
    SetBidEstimator(BidEstimator::Ladder);
    memory.forget();
}

}  // namespace
