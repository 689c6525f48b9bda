#pragma once
// Bid estimates learned from a keyword's own rank checks: each check tells that its bid was enough for
// the rank found (and every worse rank) and not enough for every better one. The highest bid seen short
// of the target and the lowest bid seen at or above it bracket the bid the target needs; the estimate
// narrows that bracket, climbs while no bid has reached the target, and once there tries lower bids
// until the cheapest one that holds it is known.
#include "bidding/BidNumbers.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velbrin {

// One rank check: the bid in force, the rank found (0: not shown) and the number of ads the preview
// listed (0: nothing could be read).
struct RankObservation {
    std::int64_t bid = 0;
    int rank = 0;
    int adCount = 0;
};

struct EstimateLimits {
    int target = 1;               // 1..15
    std::int64_t step = 0;        // the row's step between ranks; below 10 counts as 10
    std::int64_t minimum = 0;     // the row's limits: the chosen bid stays within them
    std::int64_t maximum = 0;     // 0: no maximum
    std::int64_t currentBid = 0;  // held when the checks tell nothing
};

struct LearnedEstimate {
    std::array<std::int64_t, kLadderRungs> rungs{};  // estimate per rank 1..15; rungs[target-1] == bid
    std::int64_t bid = 0;                            // the bid for the target, within the limits
};

// How many of the latest checks are remembered; older ones are forgotten as the market moves.
inline constexpr std::size_t kRememberedChecks = 20;
// A preview page holds at most this many ads: an ad missing from a full page was outbid.
inline constexpr int kFullPreviewPage = 15;

// checks: oldest first, the latest (the one just made) last.
LearnedEstimate EstimateRankBids(const std::vector<RankObservation>& checks, const EstimateLimits& limits);

// True when the check says something about bids: a rank was found, or the own ad is missing from a
// full page. A check that read nothing, or a page with room left that still lacks the own ad (the ad
// is not in the auction: its link, a pause, a review), says nothing about the bid.
bool TellsAboutBid(const RankObservation& check);

}  // namespace velbrin
