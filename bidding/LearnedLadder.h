#pragma once
// The learned estimator on a table row: the row's rank check is remembered for its keyword, and the
// rank bids are estimated from the keyword's remembered checks.
#include "bidding/LearnedEstimate.h"
#include "common/Log.h"
#include "common/Table.h"

#include <QString>
#include <deque>
#include <map>
#include <mutex>

namespace velbrin {

// The latest rank checks of every keyword bid (by keyword id and device), shared by the loops.
class RankMemory {
  public:
    static RankMemory& instance();
    struct Remembered {
        std::vector<RankObservation> checks;  // oldest first, the latest the one just added
        bool firstBid = false;  // no learned bid yet since the start or the last switch to this estimator
    };
    // Adds the check and gives the keyword's remembered checks; the keyword counts as bid from now on.
    Remembered remember(const QString& keywordKey, const RankObservation& check);
    // Replaces the keyword's checks with these (oldest first; the latest ones are kept), as a start does
    // from the history.
    void recall(const QString& keywordKey, const std::vector<RankObservation>& checks);
    std::vector<RankObservation> checks(const QString& keywordKey) const;
    void forget();

  private:
    struct Keyword {
        std::deque<RankObservation> checks;
        int switchBid = -1;  // the estimator switch (BidEstimatorSwitches) of its latest learned bid
    };
    mutable std::mutex lock_;
    std::map<QString, Keyword> checks_;
};

// The key a keyword's checks are remembered under: its id and device.
QString RankMemoryKey(const QString& keywordId, const QString& device);

// Rewrites CurrentBid and RankBid1..RankBid15 of the row from its keyword's checks, the latest being the
// row's own CurrentRank and AdCount at its BidAmt; the target's rung is the bid to send. Debug lines go to
// logMode. Hold the table around the call.
void BuildLearnedLadder(int row, KeywordGrid& grid, LogChannel logMode);

}  // namespace velbrin
