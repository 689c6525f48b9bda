#include "bidding/LearnedLadder.h"

#include "bidding/BidNumbers.h"
#include "bidding/KeywordColumns.h"
#include "bidding/LogFormat.h"
#include "common/Log.h"
#include "common/SharedState.h"
#include "common/Text.h"

namespace velbrin {

RankMemory& RankMemory::instance() {
    static RankMemory memory;
    return memory;
}

std::vector<RankObservation> RankMemory::remember(const QString& keywordKey, const RankObservation& check) {
    const std::lock_guard guard(lock_);
    std::deque<RankObservation>& kept = checks_[keywordKey];
    kept.push_back(check);
    while (kept.size() > kRememberedChecks) kept.pop_front();
    return {kept.begin(), kept.end()};
}

void RankMemory::forget() {
    const std::lock_guard guard(lock_);
    checks_.clear();
}

void BuildLearnedLadder(int row, KeywordGrid& grid, LogChannel logMode) {
    const QString bidText = grid.cell(KeywordGrid::BidAmt, row);
    grid.setCell(KeywordGrid::CurrentBid, row, DigitsOnly(bidText));
    RankObservation check;
    check.bid = CellNumber(bidText);
    check.rank = static_cast<int>(CellNumber(grid.cell(KeywordGrid::CurrentRank, row)));
    check.adCount = static_cast<int>(CellNumber(grid.cell(KeywordGrid::AdCount, row)));
    const QString key =
        grid.cell(KeywordGrid::KeywordId, row) + QLatin1Char('\x1f') + grid.cell(KeywordGrid::Device, row);
    const std::vector<RankObservation> checks = RankMemory::instance().remember(key, check);

    EstimateLimits limits;
    limits.target = static_cast<int>(CellNumber(grid.cell(KeywordGrid::TargetRank, row)));
    limits.step = CellNumber(grid.cell(KeywordGrid::BidStep, row));
    limits.minimum = CellNumber(grid.cell(KeywordGrid::MinBid, row));
    limits.maximum = CellNumber(grid.cell(KeywordGrid::MaxBid, row));
    limits.currentBid = check.bid;
    const LearnedEstimate estimate = EstimateRankBids(checks, limits);
    const bool debug = DebugMode.load();
    for (int rank = 1; rank <= kLadderRungs; ++rank) {
        const QString amount = QString::number(estimate.rungs[static_cast<std::size_t>(rank - 1)]);
        grid.setCell(RankColumnMap[static_cast<std::size_t>(rank - 1)], row, amount);
        if (debug) logw(Fmt(u"L[%d][%d]", {QString::number(rank), amount}), logMode);
    }
}

}  // namespace velbrin
