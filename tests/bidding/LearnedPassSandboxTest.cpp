// Keyword passes with the learned estimator against the sandbox: the same requests as the ladder's, the
// estimate in the history, the targets reached on a moving market, the first learned bid after a switch
// near the bid in force, and a keyword above its target brought down to it.
#include "BiddingFixture.h"
#include "bidding/BidEstimator.h"
#include "bidding/BidHistory.h"
#include "bidding/BidNumbers.h"
#include "bidding/KeywordPass.h"
#include "bidding/LearnedLadder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <regex>

using namespace velbrin;

namespace {

constexpr const char* kPc = "naver.search.pc.pl";

// Each keyword below its target: both estimators raise every bid in the first pass. Two rows have limits
// the market presses against: "원피스" needs more than 1000 for rank 3 and may not pay it, "겨울 코트"
// would reach rank 1 below its floor of 900.
struct Start {
    const char* keyword;
    std::vector<int> rivals;
    int ownBid;
    const char* target;
    int minBid = 70;
    int maxBid = 100000;
};
const Start kStarts[] = {
    {"여성의류", {1000, 900, 800, 700, 600, 500, 400}, 450, "2"},
    {"원피스", {2000, 1500, 1200, 900, 600}, 300, "3", 70, 1000},
    {"겨울 코트", {800, 700, 600, 500}, 100, "1", 900},
    {"니트 가디건", {1300, 1100, 900, 700, 500, 300}, 200, "4"},
};

class LearnedPassSandbox : public velbrin::testing::BiddingSandboxTest {
  protected:
    sandbox::GroupInfo group;
    std::map<std::string, sandbox::KeywordInfo> words;
    std::mutex recordsLock;
    std::vector<BidHistoryRecord> records;

    void SetUp() override {
        BiddingSandboxTest::SetUp();
        if (HasFatalFailure()) return;
        group = SandboxTest::group("의류 메인");
        words = server_->keywordsByText(group.id);
        RankMemory::instance().forget();
        SetBidHistorySink([this](BidHistoryRecord&& r) {
            const std::lock_guard guard(recordsLock);
            records.push_back(std::move(r));
        });
    }
    void TearDown() override {
        SetBidHistorySink({});
        SetBidEstimator(BidEstimator::Ladder);
        RankMemory::instance().forget();
        BiddingSandboxTest::TearDown();
    }
    // The market and bids of kStarts, and the table of their keywords.
    void Reset(KeywordGrid& grid) {
        grid.clear();
        for (const Start& s : kStarts) {
            ASSERT_TRUE(SetMarket(words, s.keyword, s.rivals, s.ownBid));
            AddRow(grid, group, words.at(s.keyword),
                   {.target = QString::fromLatin1(s.target),
                    .maxBid = QString::number(s.maxBid),
                    .minBid = QString::number(s.minBid),
                    .step = QStringLiteral("100")});
        }
        server_->clearRequests();
    }
};

// A request as the wire carries it, with the amount of a bid left out.
std::string WireForm(const sandbox::RecordedRequest& r) {
    static const std::regex amount(R"re(("bidAmt"\s*:\s*)"?[0-9]+"?)re");
    std::string out = r.method + ' ' + r.target + '\n';
    for (const auto& [name, value] : r.headers)
        out += name + (name == "Content-Length" ? "\n" : ": " + value + '\n');
    return out + std::regex_replace(r.body, amount, "$1#");
}

TEST_F(LearnedPassSandbox, SendsTheLaddersRequestsInTheLaddersOrder) {
    std::map<BidEstimator, std::vector<std::string>> wire;
    std::map<BidEstimator, std::vector<int>> sent;
    for (const BidEstimator estimator : {BidEstimator::Ladder, BidEstimator::Learned}) {
        KeywordGrid grid;
        Reset(grid);
        if (HasFatalFailure()) return;
        SetBidEstimator(estimator);
        KeywordPass(grid, LogChannel::Main);
        for (const auto& r : requests()) wire[estimator].push_back(WireForm(r));
        for (const Start& s : kStarts)
            sent[estimator].push_back(server_->keywordBid(words.at(s.keyword).id).value());
    }
    ASSERT_EQ(wire[BidEstimator::Ladder].size(), 2 * std::size(kStarts));  // a preview and a bid each
    EXPECT_EQ(wire[BidEstimator::Learned], wire[BidEstimator::Ladder]);
    // The same requests carry the learned amounts.
    EXPECT_NE(sent[BidEstimator::Learned], sent[BidEstimator::Ladder]);
}

TEST_F(LearnedPassSandbox, HistoryCarriesTheEstimateTheBidWasSentWith) {
    KeywordGrid grid;
    Reset(grid);
    if (HasFatalFailure()) return;
    SetBidEstimator(BidEstimator::Learned);
    KeywordPass(grid, LogChannel::Main);
    const std::lock_guard guard(recordsLock);
    std::map<QString, std::int64_t> estimates;
    std::size_t bids = 0;
    for (const BidHistoryRecord& r : records) {
        if (r.kind == BidHistoryKind::Rank) {
            ASSERT_TRUE(r.estimate) << r.keyword.toStdString();
            estimates[r.keywordId] = *r.estimate;
        } else {
            ASSERT_TRUE(estimates.count(r.keywordId)) << "the rank record comes first";
            EXPECT_EQ(r.bidAfter, estimates[r.keywordId]) << r.keyword.toStdString();
            ++bids;
        }
    }
    EXPECT_EQ(estimates.size(), std::size(kStarts));
    EXPECT_EQ(bids, std::size(kStarts)) << "every keyword below its target had its bid raised";
}

TEST_F(LearnedPassSandbox, ReachesAndHoldsTheTargetsOnAMovingMarket) {
    KeywordGrid grid;
    Reset(grid);
    if (HasFatalFailure()) return;
    server_->setMarketMotion({.on = true, .seed = 3});
    SetBidEstimator(BidEstimator::Learned);
    constexpr int kPasses = 16;
    int afterReached = 0, atTarget = 0;
    std::vector<int> firstAt;
    std::map<int, int> firstAtRow;
    std::map<int, bool> atLimit;
    for (int pass = 1; pass <= kPasses; ++pass) {
        KeywordPass(grid, LogChannel::Main);
        for (int row = 0; row < grid.rowCount(); ++row) {
            // Never outside the row's limits, where the market asks for more or less.
            const Start& s = kStarts[row];
            const std::int64_t bid = CellNumber(grid.cell(KeywordGrid::BidAmt, row));
            EXPECT_GE(bid, s.minBid) << s.keyword;
            EXPECT_LE(bid, s.maxBid) << s.keyword;
            if (bid == s.minBid || bid == s.maxBid) atLimit[row] = true;
            if (s.maxBid < 100000) continue;  // its target lies beyond its limit
            const int rank = static_cast<int>(CellNumber(grid.cell(KeywordGrid::CurrentRank, row)));
            const int target = static_cast<int>(CellNumber(grid.cell(KeywordGrid::TargetRank, row)));
            const bool at = rank >= 1 && rank <= target;
            int& first = firstAtRow[row];
            if (first == 0 && at) first = pass;
            if (first == 0) continue;
            ++afterReached;
            atTarget += at ? 1 : 0;
        }
    }
    for (const auto& [row, first] : firstAtRow) firstAt.push_back(first);
    const bool pressedLimits = atLimit[1] && atLimit[2];
    EXPECT_TRUE(pressedLimits) << "the market pressed both rows against their limits";
    ASSERT_EQ(firstAt.size(), 3u);
    std::sort(firstAt.begin(), firstAt.end());
    EXPECT_GE(firstAt.front(), 1) << "every keyword reached its target";
    EXPECT_LE(firstAt[firstAt.size() / 2], 3) << "median checks to the target";
    EXPECT_GE(atTarget * 10, afterReached * 8)
        << atTarget << " of " << afterReached << " checks at the target";
}

// The most the first learned bid may move from the bid in force: a fifth of it, or the ladder's move of
// one step per rank between the rank found and the target when that is more.
std::int64_t FirstMoveBound(std::int64_t bid, int rank, int target, std::int64_t step) {
    const int place = rank >= 1 ? rank : 16;
    return std::max(step * std::abs(place - target), (bid / 5 + 9) / 10 * 10);
}

// Keywords far from their targets (rank 8 for target 2 would have the learned climb triple the bid) are
// bid by the ladder, then the estimator is switched: every bid of the first learned pass stays within the
// bound of the bid in force, and so again after switching to the ladder and back, the market having
// risen meanwhile.
TEST_F(LearnedPassSandbox, FirstBidsAfterASwitchStayNearTheBidsInForce) {
    const std::vector<int> rivals = {9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000};
    const struct {
        const char* keyword;
        int ownBid;
        const char* target;
    } starts[] = {{"여성의류", 1500, "2"}, {"원피스", 2500, "3"}, {"겨울 코트", 9500, "5"}};
    KeywordGrid grid;
    for (const auto& s : starts) {
        ASSERT_TRUE(SetMarket(words, s.keyword, rivals, s.ownBid));
        AddRow(grid, group, words.at(s.keyword),
               {.target = QString::fromLatin1(s.target), .step = QStringLiteral("100")});
    }
    // One pass by the estimator; `bounded`: each bid is checked against the first move's bound.
    const auto passBy = [&](BidEstimator estimator, bool bounded) {
        SetBidEstimator(estimator);
        std::vector<std::int64_t> before;
        std::vector<int> ranks;
        for (const auto& s : starts) {
            const std::string& id = words.at(s.keyword).id;
            before.push_back(server_->keywordBid(id).value());
            ranks.push_back(server_->ownRank(id, kPc));
        }
        KeywordPass(grid, LogChannel::Main);
        for (std::size_t i = 0; i < std::size(starts); ++i) {
            const std::int64_t after = server_->keywordBid(words.at(starts[i].keyword).id).value();
            const int target = static_cast<int>(CellNumber(QString::fromLatin1(starts[i].target)));
            if (bounded) {
                EXPECT_LE(std::abs(after - before[i]), FirstMoveBound(before[i], ranks[i], target, 100))
                    << starts[i].keyword << ": " << before[i] << " at rank " << ranks[i] << " to " << after;
            }
        }
    };
    passBy(BidEstimator::Ladder, false);
    passBy(BidEstimator::Learned, true);
    passBy(BidEstimator::Learned, false);  // no longer the first bids: the climb goes on
    // The rivals' bids treble: the keywords fall far below their targets again.
    std::vector<int> higher;
    for (const int bid : rivals) higher.push_back(bid * 3);
    for (const auto& s : starts) {
        const std::string& id = words.at(s.keyword).id;
        ASSERT_TRUE(SetMarket(words, s.keyword, higher, server_->keywordBid(id).value()));
    }
    passBy(BidEstimator::Ladder, false);
    passBy(BidEstimator::Learned, true);
}

// A keyword at rank 1 with target 4 on a market that stands still comes down to exactly rank 4 within
// seven passes, its bid lower at every pass that finds it above, and stays there.
TEST_F(LearnedPassSandbox, AKeywordAboveItsTargetComesDownToIt) {
    KeywordGrid grid;
    ASSERT_TRUE(SetMarket(words, "원피스", {2000, 1500, 1200, 900, 600, 300}, 4000));
    AddRow(grid, group, words.at("원피스"), {.target = QStringLiteral("4"), .step = QStringLiteral("100")});
    const std::string id = words.at("원피스").id;
    SetBidEstimator(BidEstimator::Learned);
    std::vector<int> ranks;
    std::int64_t previous = server_->keywordBid(id).value();
    for (int pass = 1; pass <= 12; ++pass) {
        const int rank = server_->ownRank(id, kPc);
        KeywordPass(grid, LogChannel::Main);
        ranks.push_back(rank);
        const std::int64_t bid = server_->keywordBid(id).value();
        if (rank < 4) {
            EXPECT_LT(bid, previous) << "pass " << pass << " found rank " << rank;
        }
        previous = bid;
    }
    ASSERT_EQ(ranks.front(), 1);
    const auto at = std::find(ranks.begin(), ranks.end(), 4);
    ASSERT_NE(at, ranks.end());
    EXPECT_LE(at - ranks.begin() + 1, 7);
    for (auto it = at; it != ranks.end(); ++it) EXPECT_EQ(*it, 4) << "pass " << it - ranks.begin() + 1;
}

}  // namespace
