#pragma once
// Sends a row's new bid and writes back the amount the platform confirms.
#include "bidding/RowKeyword.h"
#include "common/Log.h"
#include "common/Table.h"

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

// Sends one bid; true when the answer echoes it. Raises BidError when the answer cannot be read.
bool PutKeywordBid(KeywordGrid& grid, int row, const QString& keywordId, const QString& keyword,
                   const QString& customerId, const QString& adgroupId, const QString& campaignId,
                   const QString& newBid, const QString& inspectStatus, const QString& status,
                   const QString& statusReason, LogChannel logMode);

}  // namespace velbrin
