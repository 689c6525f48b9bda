#pragma once
// Which estimator fills a row's rank bids before a bid is sent: the ladder of one step per rank (the
// default) or the estimate learned from the keyword's own rank checks. One choice for every loop.
#include <QString>
#include <optional>

namespace velbrin {

enum class BidEstimator { Ladder, Learned };

// "ladder" or "learned" (any letter case, blanks around allowed); nullopt for anything else.
std::optional<BidEstimator> ParseBidEstimator(const QString& text);
QString BidEstimatorName(BidEstimator estimator);

void SetBidEstimator(BidEstimator estimator);
BidEstimator CurrentBidEstimator();
// How many times the learned estimator has been switched on while the program runs: its first bid for
// each keyword after a switch stays near the bid in force.
int BidEstimatorSwitches();

// [Bidding] Estimator of the INI file at iniPath; the ladder when it is missing or unknown.
BidEstimator BidEstimatorSetting(const QString& iniPath);

}  // namespace velbrin
