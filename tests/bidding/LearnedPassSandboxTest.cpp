// Keyword passes with the learned estimator against the sandbox: the same requests as the ladder's, the
// estimate in the history, and the targets reached on a moving market.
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

// Each keyword below its target: both estimators raise every bid in the first pass.
struct Start {
    const char* keyword;
    std::vector<int> rivals;
    int ownBid;
    const char* target;
};
const Start kStarts[] = {
    {"여성의류", {1000, 900, 800, 700, 600, 500, 400}, 450, "2"},
    {"원피스", {2000, 1500, 1200, 900, 600}, 300, "3"},
    {"겨울 코트", {800, 700, 600, 500}, 100, "1"},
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
                   {.target = QString::fromLatin1(s.target), .step = QStringLiteral("100")});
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
    for (const BidHistoryRecord& r : records) {
        if (r.kind == BidHistoryKind::Rank) {
            ASSERT_TRUE(r.estimate) << r.keyword.toStdString();
            estimates[r.keywordId] = *r.estimate;
        } else {
            ASSERT_TRUE(estimates.count(r.keywordId)) << "the rank record comes first";
            EXPECT_EQ(r.bidAfter, estimates[r.keywordId]) << r.keyword.toStdString();
        }
    }
    EXPECT_EQ(estimates.size(), std::size(kStarts));
}

TEST_F(LearnedPassSandbox, ReachesAndHoldsTheTargetsOnAMovingMarket) {
    KeywordGrid grid;
    Reset(grid);
    if (HasFatalFailure()) return;
    server_->setMarketMotion({.on = true, .seed = 3});
    SetBidEstimator(BidEstimator::Learned);
    constexpr int kPasses = 16;
    int afterReached = 0, atTarget = 0;
    std::vector<int> firstAt(std::size(kStarts), 0);
    for (int pass = 1; pass <= kPasses; ++pass) {
        KeywordPass(grid, LogChannel::Main);
        for (int row = 0; row < grid.rowCount(); ++row) {
            const int rank = static_cast<int>(CellNumber(grid.cell(KeywordGrid::CurrentRank, row)));
            const int target = static_cast<int>(CellNumber(grid.cell(KeywordGrid::TargetRank, row)));
            const bool at = rank >= 1 && rank <= target;
            int& first = firstAt[static_cast<std::size_t>(row)];
            if (first == 0 && at) first = pass;
            if (first == 0) continue;
            ++afterReached;
            atTarget += at ? 1 : 0;
            // Never outside the row's limits.
            const std::int64_t bid = CellNumber(grid.cell(KeywordGrid::BidAmt, row));
            EXPECT_GE(bid, 70);
            EXPECT_LE(bid, 100000);
        }
    }
    std::sort(firstAt.begin(), firstAt.end());
    EXPECT_GE(firstAt.front(), 1) << "every keyword reached its target";
    EXPECT_LE(firstAt[firstAt.size() / 2], 3) << "median checks to the target";
    EXPECT_GE(atTarget * 10, afterReached * 8)
        << atTarget << " of " << afterReached << " checks at the target";
}

}  // namespace
