/*
 * Walks the records once, in time order, keeping one KeywordProgress per keyword id in first-seen
 * order. Bid records only update lastBid. Rank records count checks, and atTargetSince carries the
 * time of the last at-target check on to the next check.
 */
#include "history/HistorySummary.h"

#include <map>

namespace velbrin {

bool AtTarget(int rank, int targetRank) {
    // Example with target 3: ranks 1 to 3 are at target, 4 is not, and 0 (no place) is not.
    return rank >= 1 && rank <= targetRank;
}

std::vector<KeywordProgress> SummarizeKeywords(const std::vector<BidHistoryRecord>& records) {
    std::vector<KeywordProgress> out;
    std::map<QString, std::size_t> index;
    std::map<QString, std::int64_t> atTargetSince;  // the keyword's last check found it at the target
    for (const BidHistoryRecord& r : records) {
        auto [it, added] = index.try_emplace(r.keywordId, out.size());
        if (added) out.push_back({r.keywordId, r.keyword});
        KeywordProgress& p = out[it->second];
        if (r.kind == BidHistoryKind::Bid) {
            // An accepted bid gives bidAfter. A refused or unknown one gives bidBefore, which may
            // be none.
            p.lastBid = r.accepted.value_or(false) ? r.bidAfter : r.bidBefore;
            continue;
        }
        ++p.checks;
        p.targetRank = r.targetRank;
        if (r.bidBefore) p.lastBid = r.bidBefore;
        // Time counts from an at-target check to the next rank check, whatever that check finds.
        // Example: at target at 1000 ms, next check at 4000 ms adds 3000. A final at-target check
        // adds nothing.
        if (const auto since = atTargetSince.find(r.keywordId); since != atTargetSince.end()) {
            p.msAtTarget += r.atMs - since->second;
            atTargetSince.erase(since);
        }
        if (AtTarget(r.rank.value_or(0), r.targetRank)) {
            // checks is already counted, so a first check found at target gives 1.
            if (p.checksToTarget == 0) p.checksToTarget = p.checks;
            atTargetSince[r.keywordId] = r.atMs;
        }
    }
    return out;
}

}  // namespace velbrin
