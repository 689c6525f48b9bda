#include "bidding/LearnedEstimate.h"

#include "bidding/RankLadder.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velbrin {

namespace {

constexpr int kOutbid = kLadderRungs + 1;  // the place of an ad pushed off a full page
constexpr std::int64_t kBidUnit = 10;      // bids move in steps of 10 won
// Climbing with no bid yet at the target: each rank to gain multiplies the bid by this, at most kMostClimb.
constexpr double kClimbPerRank = 1.3;
constexpr double kMostClimb = 3.0;
// A bracket narrower than this share of its top (or one bid unit) is narrow enough: the top is held.
constexpr double kHoldShare = 0.1;
// A bid held at the target stays this share above the highest bid found short of it: the market moves
// between checks, and a bid just over the rivals' would drop out at their first rise.
constexpr double kHoldMargin = 0.05;
// A bid held at the target that the market has overtaken rises this much per rank lost.
constexpr double kRecoverPerRank = 0.1;
// A probe lands this far from the top toward the rivals' estimated bid, erring on the side that holds.
constexpr double kProbeReach = 0.8;
// With nothing known below the target, a probe tries this much less per rank of room, at most half.
constexpr double kProbeCutPerRank = 0.08;

int PlaceOf(const RankObservation& c) {
    return c.rank >= 1 ? c.rank : kOutbid;
}

bool Enough(const RankObservation& c, int rank) {
    return PlaceOf(c) <= rank;
}

std::int64_t RoundUp(double amount) {
    const auto whole = static_cast<std::int64_t>(std::ceil(amount));
    return (whole + kBidUnit - 1) / kBidUnit * kBidUnit;
}

struct Bracket {
    std::optional<RankObservation> below;  // the highest bid found short of the rank
    std::optional<RankObservation> above;  // the lowest bid found at the rank or better
};

// told: newest first. An older check that a newer one contradicts (enough at a bid a newer check found
// too low, or too low at a bid a newer one found enough) comes from a market that has since moved.
Bracket BracketFor(const std::vector<RankObservation>& told, int rank) {
    Bracket b;
    for (const RankObservation& c : told) {
        if (Enough(c, rank)) {
            if (b.below && c.bid <= b.below->bid) continue;
            if (!b.above || c.bid < b.above->bid) b.above = c;
        } else {
            if (b.above && c.bid >= b.above->bid) continue;
            if (!b.below || c.bid > b.below->bid) b.below = c;
        }
    }
    return b;
}

// No bid has reached the rank: from the highest one short of it, more for every rank still to gain.
std::int64_t Climb(const RankObservation& below, int rank, std::int64_t step) {
    const int toGain = std::max(1, PlaceOf(below) - rank);
    const double grown =
        static_cast<double>(below.bid) * std::min(std::pow(kClimbPerRank, toGain), kMostClimb);
    return std::max(RoundUp(grown), below.bid + step * toGain);
}

// Between a bid short of the rank and one at it or better: the rivals between the two bids are taken as
// evenly spread, and the probe goes just over the one the rank must pass.
std::int64_t Narrow(const RankObservation& below, const RankObservation& above, int rank) {
    const int between = std::max(1, PlaceOf(below) - PlaceOf(above));
    const int passed = std::clamp(rank - PlaceOf(above) + 1, 1, between);
    const double gap = static_cast<double>(above.bid - below.bid);
    const double rival = static_cast<double>(above.bid) - gap * passed / (between + 1) * kProbeReach;
    return std::clamp(RoundUp(rival), below.bid + kBidUnit, above.bid);
}

bool NarrowEnough(const RankObservation& below, const RankObservation& above) {
    return above.bid - below.bid <=
           std::max(kBidUnit, static_cast<std::int64_t>(static_cast<double>(above.bid) * kHoldShare));
}

// The rank's estimate for the ladder cells (the target's own is the bid chosen).
std::optional<std::int64_t> RungEstimate(const Bracket& b, int rank, std::int64_t step) {
    if (b.below && b.above)
        return NarrowEnough(*b.below, *b.above) ? b.above->bid : Narrow(*b.below, *b.above, rank);
    if (b.above) return b.above->bid;
    if (b.below) return Climb(*b.below, rank, step);
    return std::nullopt;
}

}  // namespace

bool TellsAboutBid(const RankObservation& check) {
    if (check.adCount <= 0 || check.rank < 0) return false;
    return check.rank >= 1 || check.adCount >= kFullPreviewPage;
}

LearnedEstimate EstimateRankBids(const std::vector<RankObservation>& checks, const EstimateLimits& limits) {
    const int target = std::clamp(limits.target, 1, kLadderRungs);
    const std::int64_t step = std::max(limits.step, kLowestStep);
    std::vector<RankObservation> told;  // newest first, the remembered ones that say something
    for (auto it = checks.rbegin(); it != checks.rend() && told.size() < kRememberedChecks; ++it)
        if (TellsAboutBid(*it)) told.push_back(*it);

    const Bracket bracket = BracketFor(told, target);
    std::int64_t wanted = limits.currentBid;
    if (!checks.empty() && TellsAboutBid(checks.back())) {
        const RankObservation& latest = checks.back();
        if (!Enough(latest, target)) {
            // Short of the target: back to the lowest bid known to reach it, else higher.
            const bool held = told.size() > 1 && Enough(told[1], target) && told[1].bid <= latest.bid;
            if (bracket.above)
                wanted = bracket.above->bid;
            else if (held)
                wanted = std::max(RoundUp(static_cast<double>(latest.bid) *
                                          (1.0 + kRecoverPerRank * std::max(1, PlaceOf(latest) - target))),
                                  latest.bid + kBidUnit);
            else
                wanted = Climb(*bracket.below, target, step);
        } else if (!bracket.below) {
            // Never seen short of the target: try less, the more so the more ranks the bid has to spare.
            const RankObservation& above = *bracket.above;
            const double cut = std::min(0.5, kProbeCutPerRank * (target - PlaceOf(above) + 1));
            wanted = RoundUp(static_cast<double>(above.bid) * (1.0 - cut));
        } else if (!NarrowEnough(*bracket.below, *bracket.above)) {
            wanted = Narrow(*bracket.below, *bracket.above, target);
        } else {
            wanted = std::max(bracket.above->bid,
                              RoundUp(static_cast<double>(bracket.below->bid) * (1.0 + kHoldMargin)));
        }
    }

    LearnedEstimate out;
    out.bid = LimitBid(wanted, limits.maximum, limits.minimum);
    for (int rank = 1; rank <= kLadderRungs; ++rank) {
        const auto estimate = RungEstimate(BracketFor(told, rank), rank, step);
        const std::int64_t apart = step * std::abs(rank - target);
        out.rungs[static_cast<std::size_t>(rank - 1)] =
            estimate ? *estimate : std::max(rank < target ? out.bid + apart : out.bid - apart, kLowestBid);
    }
    // The target's rung is the bid; the others never cross it, so better ranks never look cheaper.
    out.rungs[static_cast<std::size_t>(target - 1)] = out.bid;
    for (int rank = target - 1; rank >= 1; --rank)
        out.rungs[static_cast<std::size_t>(rank - 1)] = std::max(
            out.rungs[static_cast<std::size_t>(rank - 1)], out.rungs[static_cast<std::size_t>(rank)]);
    for (int rank = target + 1; rank <= kLadderRungs; ++rank)
        out.rungs[static_cast<std::size_t>(rank - 1)] = std::min(
            out.rungs[static_cast<std::size_t>(rank - 1)], out.rungs[static_cast<std::size_t>(rank - 2)]);
    return out;
}

}  // namespace velbrin
