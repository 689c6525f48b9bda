#pragma once
// Bid estimates learned from a keyword's own rank checks: each check tells that its bid was enough for
// the rank found (and every worse rank) and not enough for every better one. The highest bid seen short
// of the target and the lowest bid seen at or above it bracket the bid the target needs. Short of the
// target the bid climbs (by what a rank cost between two checks, else by a share per rank) or aims into
// the bracket; at the target it is held, since the ad below sets the price; above the target it comes
// down at every check until the target is found again, so a market that falls is followed down.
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
    // The keyword's first learned bid (a start, a switch to this estimator, its first check): it moves
    // from the bid in force (the latest check's bid) by at most kFirstMoveShare of it, or by the ladder's
    // move (one step per rank between the rank found and the target) when that is more; higher only to
    // pass a bid that a remembered check found short of the target.
    bool firstBid = false;
};

struct LearnedEstimate {
    std::array<std::int64_t, kLadderRungs> rungs{};  // estimate per rank 1..15; rungs[target-1] == bid
    std::int64_t bid = 0;                            // the bid for the target, within the limits
};

// How many of the latest checks are remembered; older ones are forgotten as the market moves.
inline constexpr std::size_t kRememberedChecks = 20;
// The most the first learned bid moves from the bid in force, as a share of it (see firstBid).
inline constexpr double kFirstMoveShare = 0.2;
// A preview page holds at most this many ads: an ad missing from a full page was outbid.
inline constexpr int kFullPreviewPage = 15;

// checks: oldest first, the latest (the one just made) last.
LearnedEstimate EstimateRankBids(const std::vector<RankObservation>& checks, const EstimateLimits& limits);

// True when the check says something about bids: a rank was found, or the own ad is missing from a
// full page. A check that read nothing, or a page with room left that still lacks the own ad (the ad
// is not in the auction: its link, a pause, a review), says nothing about the bid.
bool TellsAboutBid(const RankObservation& check);

}  // namespace velbrin
