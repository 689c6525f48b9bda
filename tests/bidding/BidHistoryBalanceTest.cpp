// The balance a history row carries is the last one actually read: a failed read is no balance of 0.
#include "bidding/BidHistory.h"
#include "common/SharedState.h"

#include <gtest/gtest.h>
#include <vector>

using namespace velbrin;

namespace {

TEST(BidHistoryBalance, RowsCarryTheLastBalanceRead) {
    std::vector<BidHistoryRecord> rows;
    SetBidHistorySink([&rows](BidHistoryRecord&& r) { rows.push_back(std::move(r)); });
    ReportBidHistory({});  // nothing read yet: no balance
    NoteBalanceRead(5000);
    ReportBidHistory({});
    BizMoneyBalance = 0;  // what a check that could not read the balance leaves
    BizMoneyReadFailed = true;
    ReportBidHistory({});
    SetBidHistorySink({});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].balance, std::nullopt);
    EXPECT_EQ(rows[1].balance, std::optional<std::int64_t>(5000));
    EXPECT_EQ(rows[2].balance, std::optional<std::int64_t>(5000));
}

}  // namespace
