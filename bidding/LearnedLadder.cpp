/*
 * Keeps each keyword's latest rank checks in one process-wide, mutex-guarded memory and turns a
 * table row's check into its rank bids. BuildLearnedLadder reads the row's bid, rank and ad count,
 * remembers them under the keyword id and device, then hands the remembered checks, the row's
 * limits and the first-bid flag to EstimateRankBids. The rungs it gets back are written into the
 * rank columns. recall seeds a keyword from history and resets its switch mark to -1, the same
 * mark a keyword never seen starts with.
 */
#include "bidding/LearnedLadder.h"

#include "bidding/BidEstimator.h"
#include "bidding/BidNumbers.h"
#include "bidding/KeywordColumns.h"
#include "bidding/LogFormat.h"
#include "common/Log.h"
#include "common/SharedState.h"
#include "common/Text.h"

namespace velbrin {

// A function-local static: built on first use and shared by every caller.
RankMemory& RankMemory::instance() {
    static RankMemory memory;
    return memory;
}

RankMemory::Remembered RankMemory::remember(const QString& keywordKey, const RankObservation& check) {
    // firstBid is true when the keyword's stored switch count differs from the current one. For
    // example, with the count at 3 and the keyword holding 2 (or -1), this call reports a first
    // bid and stores 3, so later calls under the same switch report false.
    const int switches = BidEstimatorSwitches();
    const std::lock_guard guard(lock_);
    Keyword& keyword = checks_[keywordKey];
    // After the push the oldest checks are dropped, so at most kRememberedChecks stay: a 21st
    // check pushes out the first.
    keyword.checks.push_back(check);
    while (keyword.checks.size() > kRememberedChecks) keyword.checks.pop_front();
    const bool first = keyword.switchBid != switches;
    keyword.switchBid = switches;
    // A copy, so the caller can estimate outside the lock.
    return {{keyword.checks.begin(), keyword.checks.end()}, first};
}

void RankMemory::recall(const QString& keywordKey, const std::vector<RankObservation>& checks) {
    const std::lock_guard guard(lock_);
    // Only the last kRememberedChecks are kept: 25 checks give from = 5, keeping checks 5..24.
    const std::size_t from = checks.size() > kRememberedChecks ? checks.size() - kRememberedChecks : 0;
    Keyword& keyword = checks_[keywordKey];
    keyword.checks.assign(checks.begin() + static_cast<std::ptrdiff_t>(from), checks.end());
    keyword.switchBid = -1;  // recalled checks, but no bid of this run yet
}

std::vector<RankObservation> RankMemory::checks(const QString& keywordKey) const {
    const std::lock_guard guard(lock_);
    // find rather than operator[], so asking for an unknown keyword creates no entry and gives an
    // empty list.
    const auto found = checks_.find(keywordKey);
    if (found == checks_.end()) return {};
    return {found->second.checks.begin(), found->second.checks.end()};
}

void RankMemory::forget() {
    const std::lock_guard guard(lock_);
    checks_.clear();
}

QString RankMemoryKey(const QString& keywordId, const QString& device) {
    // The 0x1f control character joins the two parts, so id "ab" with device "c" and id "a" with
    // device "bc" give different keys, as long as no id holds that character.
    return keywordId + QLatin1Char('\x1f') + device;
}

void BuildLearnedLadder(int row, KeywordGrid& grid, LogChannel logMode) {
    const QString bidText = grid.cell(KeywordGrid::BidAmt, row);
    // CurrentBid gets the digits of the bid text, while check.bid is CellNumber of the same text.
    grid.setCell(KeywordGrid::CurrentBid, row, DigitsOnly(bidText));
    RankObservation check;
    check.bid = CellNumber(bidText);
    check.rank = static_cast<int>(CellNumber(grid.cell(KeywordGrid::CurrentRank, row)));
    check.adCount = static_cast<int>(CellNumber(grid.cell(KeywordGrid::AdCount, row)));
    const RankMemory::Remembered remembered = RankMemory::instance().remember(
        RankMemoryKey(grid.cell(KeywordGrid::KeywordId, row), grid.cell(KeywordGrid::Device, row)), check);

    EstimateLimits limits;
    limits.target = static_cast<int>(CellNumber(grid.cell(KeywordGrid::TargetRank, row)));
    limits.step = CellNumber(grid.cell(KeywordGrid::BidStep, row));
    limits.minimum = CellNumber(grid.cell(KeywordGrid::MinBid, row));
    limits.maximum = CellNumber(grid.cell(KeywordGrid::MaxBid, row));
    // The bid just checked is the one held when the checks tell nothing.
    limits.currentBid = check.bid;
    limits.firstBid = remembered.firstBid;
    const LearnedEstimate estimate = EstimateRankBids(remembered.checks, limits);
    const bool debug = DebugMode.load();
    // Rung rank-1 goes to the column RankColumnMap gives for that rank.
    for (int rank = 1; rank <= kLadderRungs; ++rank) {
        const QString amount = QString::number(estimate.rungs[static_cast<std::size_t>(rank - 1)]);
        grid.setCell(RankColumnMap[static_cast<std::size_t>(rank - 1)], row, amount);
        if (debug) logw(Fmt(u"L[%d][%d]", {QString::number(rank), amount}), logMode);
    }
}

}  // namespace velbrin
