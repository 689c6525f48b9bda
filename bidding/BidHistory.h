#pragma once
// What the bid passes report for the rank and bid history: one record per rank check and per bid
// outcome, handed to a sink the program sets (the history writer). Without a sink nothing is built.
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace velbrin {

enum class BidHistoryKind { Rank, Bid };

struct BidHistoryRecord {
    std::int64_t id = 0;    // the stored row's number; 0 until stored
    std::int64_t atMs = 0;  // milliseconds since the epoch (UTC), from the program's clock
    BidHistoryKind kind = BidHistoryKind::Rank;
    QString account;     // the signed-in login id
    QString customerId;  // the ad account's customer number
    QString campaignId, groupId;
    QString label;  // the favorites label the keyword was bid under; empty for the group loops
    QString keywordId, keyword, device;
    int targetRank = 0;
    std::optional<int> rank;  // Rank: the rank found (0 not shown, below 0 unknown); Bid: the rank bid from
    std::optional<std::int64_t> bidBefore, bidAfter;  // Rank: the bid in force (before); Bid: sent (after)
    std::optional<bool> accepted;                     // Bid: the answer echoed the new bid
    std::optional<std::int64_t> estimate;             // Rank: the estimator's bid for the target
    std::optional<std::int64_t> balance;              // the biz-money balance, once one has been read

    bool operator==(const BidHistoryRecord&) const = default;
};

using BidHistorySink = std::function<void(BidHistoryRecord&& record)>;

// Installs the sink (empty: none); the passes read it at every record.
void SetBidHistorySink(BidHistorySink sink);
// True while a sink is installed: a pass builds records only then.
bool BidHistoryWanted();
// Stamps the record with the clock's time, the session's account and the balance, and hands it on.
void ReportBidHistory(BidHistoryRecord&& record);

}  // namespace velbrin
