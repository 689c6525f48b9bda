/*
 * Builds a row's ladder of bid estimates, one per rank from 1 to 15, and offers the two later
 * steps that use it: LimitBid bounds a candidate bid, and LadderRung reads one rung back as a
 * number. BuildRankLadder reads BidAmt, CurrentRank and BidStep from the grid and writes
 * CurrentBid and the rung cells. The grid is the only state they share, so LadderRung sees what
 * the last BuildRankLadder wrote.
 */
#include "bidding/RankLadder.h"

#include "bidding/BidError.h"
#include "bidding/BidNumbers.h"
#include "bidding/KeywordColumns.h"
#include "bidding/LogFormat.h"
#include "common/Log.h"
#include "common/SharedState.h"
#include "common/Text.h"

#include <algorithm>

namespace velbrin {

namespace {

// Rank 1 is map index 0, so callers keep rank within 1..kLadderRungs.
int RungColumn(int rank) {
    return RankColumnMap[static_cast<size_t>(rank - 1)];
}

QString Num(std::int64_t n) {
    return QString::number(n);
}

}  // namespace

bool BuildRankLadder(int row, KeywordGrid& grid, LogChannel logMode) {
    for (int r = 1; r <= kLadderRungs; ++r) grid.setCell(RungColumn(r), row, QString());
    const QString bidText = grid.cell(KeywordGrid::BidAmt, row);
    grid.setCell(KeywordGrid::CurrentBid, row, DigitsOnly(bidText));

    const std::int64_t bid = CellNumber(bidText);
    const std::int64_t rank = CellNumber(grid.cell(KeywordGrid::CurrentRank, row));
    // An empty or zero step still spreads the rungs by kLowestStep.
    const std::int64_t step = std::max(CellNumber(grid.cell(KeywordGrid::BidStep, row)), kLowestStep);
    const bool debug = DebugMode.load();

    if (rank == 0) {
        // Not shown: every rank is estimated above the current bid, rank 15 one step up.
        for (int k = 1; k <= kLadderRungs; ++k) {
            // With 15 rungs, k=1 puts bid+step on rung 15 and k=15 puts bid+15·step on rung 1.
            const std::int64_t amount = bid + step * k;
            grid.setCell(RungColumn(kLadderRungs + 1 - k), row, Num(amount));
            if (debug) logw(Fmt(u"랭킹 0인경우 [%d][%d]", {Num(kLadderRungs + 1 - k), Num(amount)}), logMode);
        }
        return true;
    }
    // Ranks better than the current one cost one step more each; with bid 500, rank 3 and step 10,
    // rung 2 is 510 and rung 1 is 520.
    for (std::int64_t n = std::min<std::int64_t>(rank - 1, kLadderRungs); n >= 1; --n) {
        const std::int64_t amount = std::max(bid + step * (rank - n), kLowestBid);
        grid.setCell(RungColumn(static_cast<int>(n)), row, Num(amount));
        if (debug) logw(Fmt(u"A[%d][%d]", {Num(n), Num(amount)}), logMode);
    }
    // From rank 16 on, the loop above already filled all 15 rungs; for rank 20, rung 15 is
    // bid+5·step.
    if (rank > kLadderRungs) return true;
    grid.setCell(RungColumn(static_cast<int>(rank)), row, Num(bid));
    for (std::int64_t m = rank + 1; m <= kLadderRungs; ++m) {
        // Worse ranks drop one step each but never below kLowestBid; rank 3 gives rung 4 as 490
        // and rung 5 as 480.
        const std::int64_t amount = std::max(bid - step * (m - rank), kLowestBid);
        grid.setCell(RungColumn(static_cast<int>(m)), row, Num(amount));
        if (debug) logw(Fmt(u"B[%d][%d]", {Num(m), Num(amount)}), logMode);
    }
    return true;
}

std::int64_t LimitBid(std::int64_t candidate, std::int64_t maximum, std::int64_t minimum) {
    if (candidate < kLowestBid) candidate = kLowestBid;
    if (maximum < candidate) candidate = maximum;
    // The minimum is applied last, so it wins over the maximum: candidate 500, maximum 300 and
    // minimum 400 give 400.
    if (candidate < minimum) candidate = minimum;
    return candidate;
}

std::int64_t LadderRung(const KeywordGrid& grid, int row, int target) {
    // Checked before RungColumn, whose map index would otherwise fall outside the map.
    if (target < 1 || target > kLadderRungs)
        throw BidError(QStringLiteral("no estimate for rank ") + QString::number(target));
    return CellNumber(grid.cell(RungColumn(target), row));
}

}  // namespace velbrin
