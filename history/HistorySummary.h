#pragma once
// What a run did for each keyword, read from its history: how many rank checks it took to reach the
// target rank, how long the keyword stood at the target, and its last bid.
#include "bidding/BidHistory.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace velbrin {

struct KeywordProgress {
    QString keywordId, keyword;
    int targetRank = 0;
    int checks = 0;               // rank checks
    int checksToTarget = 0;       // the check that first found the keyword at its target (1-based); 0: never
    std::int64_t msAtTarget = 0;  // from each check at the target to the next check
    std::optional<std::int64_t> lastBid;
};

// True when the rank found is the target or better (a rank of 0 or below is no place at all).
bool AtTarget(int rank, int targetRank);
// One entry per keyword, in the order of their first record; the records in time order.
std::vector<KeywordProgress> SummarizeKeywords(const std::vector<BidHistoryRecord>& records);

}  // namespace velbrin
