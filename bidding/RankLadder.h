#pragma once
// Bid estimates for ranks 1 to 15 from the row's own bid, current rank and step, and the choice of
// the new bid from the target rank's estimate.
#include "common/Log.h"
#include "common/Table.h"

#include <cstdint>

namespace velbrin {

// Rewrites CurrentBid and RankBid1..RankBid15 of the row; debug lines go to logMode. Always true.
bool BuildRankLadder(int row, KeywordGrid& grid, LogChannel logMode);

// The limits in their deciding order: at least 70, then the maximum, then the minimum (which wins).
std::int64_t LimitBid(std::int64_t candidate, std::int64_t maximum, std::int64_t minimum);

// Digits of the target rank's estimate (0 when empty); raises BidError for a target outside 1..15.
std::int64_t LadderRung(const KeywordGrid& grid, int row, int target);

}  // namespace velbrin
