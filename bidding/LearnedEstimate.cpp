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
// Climbing by what a rank cost between two checks: how many ranks past the ones to gain the bid aims. The
// cost of one pair of checks is rough; aiming half a rank on lands in the target's span more often on the
// next check than aiming at its edge, and a bid a little over the span comes down at the check after.
constexpr double kClimbPastRanks = 0.5;
// Above the target with no bid known short of it: each rank to give up takes this share off, at most half.
constexpr double kDescendPerRank = 0.1;
// A bid held at the target that the market has overtaken rises this much per rank lost: a rival that
// passed it between two checks moved by little and stands just over it, and a bigger rise passes the
// rival above too where the target's span is narrow.
constexpr double kRecoverPerRank = 0.05;
// Where in the estimated span of the target's rivals a bid aims: 0 just over the rival it must pass,
// 1 level with the one it must not pass.
constexpr double kAim = 0.5;
// Only the latest checks that say something bound the bid: older ones come from a market that has moved.
constexpr std::size_t kTrustedChecks = 6;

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

// No bid has reached the rank: from the highest one short of it, more for every rank still to gain. Two
// checks short of it at different places tell what a rank costs here; one alone climbs by a share.
std::int64_t Climb(const RankObservation& below, const std::optional<RankObservation>& lower, int rank,
                   std::int64_t step) {
    const int toGain = std::max(1, PlaceOf(below) - rank);
    const double most =
        static_cast<double>(below.bid) * std::min(std::pow(kClimbPerRank, toGain), kMostClimb);
    double grown = most;
    if (lower && PlaceOf(*lower) > PlaceOf(below) && lower->bid < below.bid) {
        const double perRank =
            static_cast<double>(below.bid - lower->bid) / (PlaceOf(*lower) - PlaceOf(below));
        grown = std::min(most, static_cast<double>(below.bid) + perRank * (toGain + kClimbPastRanks));
    }
    return std::max(RoundUp(grown), below.bid + step);
}

// Between a bid short of the rank and one at it or better: the rivals between the two bids are taken as
// evenly spread, and the bid aims into the span between the rival the rank must pass and the one above.
std::int64_t Aim(const RankObservation& below, const RankObservation& above, int rank) {
    const int rivals = std::max(1, PlaceOf(below) - PlaceOf(above));  // rivals between the two bids
    const double gap = static_cast<double>(above.bid - below.bid) / (rivals + 1);
    const double passed = std::clamp(PlaceOf(below) - rank, 1, rivals);  // rivals the bid passes
    const double aimed = static_cast<double>(below.bid) + gap * (passed + kAim);
    return std::clamp(RoundUp(aimed), below.bid + kBidUnit, std::max(below.bid + kBidUnit, above.bid));
}

// The rank's estimate for the ladder cells (the target's own is the bid chosen).
std::optional<std::int64_t> RungEstimate(const Bracket& b, int rank, std::int64_t step) {
    if (b.below && b.above) return Aim(*b.below, *b.above, rank);
    if (b.above) return b.above->bid;
    if (b.below) return Climb(*b.below, std::nullopt, rank, step);
    return std::nullopt;
}

// What the latest check asks of the bid for the target.
std::int64_t Wanted(const std::vector<RankObservation>& told, int target, std::int64_t step) {
    const RankObservation& latest = told.front();
    const Bracket bracket = BracketFor(told, target);
    const int place = PlaceOf(latest);
    if (place == target) return latest.bid;  // at the target: the price is set by the ad below, held
    if (place > target) {
        if (bracket.above) return Aim(*bracket.below, *bracket.above, target);
        // Held at the target until the market rose past the bid: back over it by a little per rank lost.
        const bool held = told.size() > 1 && Enough(told[1], target) && told[1].bid <= latest.bid;
        if (held)
            return std::max(RoundUp(static_cast<double>(latest.bid) *
                                    (1.0 + kRecoverPerRank * std::max(1, place - target))),
                            latest.bid + kBidUnit);
        // The check before, short of the target at a lower bid, tells the cost of a rank.
        std::optional<RankObservation> lower;
        if (told.size() > 1 && !Enough(told[1], target) && told[1].bid < latest.bid) lower = told[1];
        return Climb(*bracket.below, lower, target, step);
    }
    // Above the target: a share off per rank to give up, lower still when the span between a bid short of
    // the target and this one says so, but over that short bid; never held, so it comes down within a few
    // checks.
    const std::int64_t cut =
        RoundUp(static_cast<double>(latest.bid) * (1.0 - std::min(0.5, kDescendPerRank * (target - place))));
    const std::int64_t lower = bracket.below
                                   ? std::max(std::min(cut, Aim(*bracket.below, *bracket.above, target)),
                                              bracket.below->bid + kBidUnit)
                                   : cut;
    return std::min(lower, latest.bid - kBidUnit);
}

}  // namespace

bool TellsAboutBid(const RankObservation& check) {
    if (check.adCount <= 0 || check.rank < 0) return false;
    return check.rank >= 1 || check.adCount >= kFullPreviewPage;
}

LearnedEstimate EstimateRankBids(const std::vector<RankObservation>& checks, const EstimateLimits& limits) {
    const int target = std::clamp(limits.target, 1, kLadderRungs);
    const std::int64_t step = std::max(limits.step, kLowestStep);
    std::vector<RankObservation> told;  // newest first, the trusted ones that say something
    for (auto it = checks.rbegin(); it != checks.rend() && told.size() < kTrustedChecks; ++it)
        if (TellsAboutBid(*it)) told.push_back(*it);

    std::int64_t wanted = limits.currentBid;
    if (!checks.empty() && TellsAboutBid(checks.back())) {
        wanted = Wanted(told, target, step);
        if (limits.firstBid) {
            // The first learned bid stays near the bid in force, unless an earlier check found a higher
            // bid still short of the target.
            const std::int64_t from = checks.back().bid;
            const int ranks = std::abs(PlaceOf(checks.back()) - target);
            const std::int64_t reach =
                std::max(step * ranks, RoundUp(static_cast<double>(from) * kFirstMoveShare));
            std::int64_t highest = from + reach;
            const Bracket bracket = BracketFor(told, target);
            if (bracket.below && bracket.below->bid >= from)
                highest = std::max(highest, bracket.below->bid + kBidUnit);
            wanted = std::clamp(wanted, std::max(from - reach, kLowestBid), highest);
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
