#pragma once
// Sends a row's new bid and writes back the amount the platform confirms.
#include "bidding/RowKeyword.h"
#include "common/Log.h"
#include "common/Table.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velbrin {

// Chooses and limits the new bid from the row's ladder and, when it changes, sends it.
// Every outcome is a log line on logMode; BidAmt changes only when the answer echoes the new bid.
// Nothing is sent when the row no longer holds the turn's keyword. A bid sent is reported to the history
// (accepted or refused), with the label the pass bids under.
void SubmitBid(KeywordGrid& grid, int row, LogChannel logMode, const RowKeyword& turn,
               const QString& label = {});
// The same for the keyword the row holds now.
inline void SubmitBid(KeywordGrid& grid, int row, LogChannel logMode) {
    SubmitBid(grid, row, logMode, RowKeywordOf(grid, row));
}

// The row's cells a bid is decided from and sent with, read under the table's hold.
struct BidRow {
    QString keywordId, keyword, adgroupId, campaignId, oldBid, inspectStatus, status, statusReason, device;
    std::int64_t maximum = 0, minimum = 0, target = 0;
    QString currentRankDigits, targetDigits;
};

// A bid decided for a row's turn and still to be sent.
struct DecidedBid {
    int row = -1;
    BidRow cells;
    QString newBid;
};

// What SubmitBid decides before it sends, with the same lines: nullopt when nothing is to be sent (the
// reason, or the unchanged amount, logged). SubmitBid is DecideBid and SendDecidedBid.
std::optional<DecidedBid> DecideBid(KeywordGrid& grid, int row, LogChannel logMode, const RowKeyword& turn);
void SendDecidedBid(KeywordGrid& grid, LogChannel logMode, const DecidedBid& bid, const QString& label = {});

// The most keywords one update carries.
inline constexpr int kMaxBidsPerUpdate = 100;

// Sends up to kMaxBidsPerUpdate decided bids of different keywords in one keywords update. Each row is
// confirmed from its own element of the answer: a refused or missing element is that row's failure
// alone, logged and reported as for one bid. An update refused as a whole is sent again one bid at a
// time. beforeOutcome(i) runs just before the lines of bids[i]'s outcome, in order.
void SendBidUpdate(KeywordGrid& grid, LogChannel logMode, const std::vector<DecidedBid>& bids,
                   const QString& label, const std::function<void(std::size_t)>& beforeOutcome);

// Sends one bid; true when the answer echoes it. Raises BidError when the answer cannot be read.
bool PutKeywordBid(KeywordGrid& grid, int row, const QString& keywordId, const QString& keyword,
                   const QString& customerId, const QString& adgroupId, const QString& campaignId,
                   const QString& newBid, const QString& inspectStatus, const QString& status,
                   const QString& statusReason, LogChannel logMode);

}  // namespace velbrin
