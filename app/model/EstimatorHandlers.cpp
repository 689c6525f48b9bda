// The bid estimator choice of the one-group page: the ladder of one step per rank, or the estimate
// learned from each keyword's own rank checks. It holds for every loop, from their next keyword on. And
// the hold of an unshown keyword's raises, for every loop alike.
#include "app/model/TForm3.h"
#include "bidding/BidEstimator.h"
#include "bidding/UnshownHold.h"
#include "common/Log.h"

#include <QDir>

namespace velbrin {

namespace {

constexpr int kLadderItem = 0;
constexpr int kLearnedItem = 1;

}  // namespace

void TForm3::ApplyEstimatorSetting() {
    const auto chosen = ParseBidEstimator(options_.estimator);
    const BidEstimator estimator =
        chosen ? *chosen
               : (dataFolder_.isEmpty()
                      ? BidEstimator::Ladder
                      : BidEstimatorSetting(QDir(dataFolder_).filePath(QStringLiteral("Velbrin5.ini"))));
    SetBidEstimator(estimator);
    EstimatorComboBox.setSelected(estimator == BidEstimator::Learned ? kLearnedItem : kLadderItem);
    // The default goes without saying; the other choice is said once, where the loops' lines are read.
    if (estimator != BidEstimator::Ladder)
        logw(QStringLiteral("입찰가 추정 방식: ") + EstimatorComboBox.selectedText(), LogChannel::Basic);
}

void TForm3::ApplyHoldSetting() {
    const int after =
        dataFolder_.isEmpty()
            ? kDefaultHoldUnshownAfter
            : HoldUnshownAfterSetting(QDir(dataFolder_).filePath(QStringLiteral("Velbrin5.ini")));
    UnshownHold::instance().setAfter(after);
    if (after > 0)
        logw(QStringLiteral("미노출 키워드 입찰가 보류: 미노출 중 인상 %1회 후").arg(after),
             LogChannel::Basic);
}

void TForm3::EstimatorComboBoxClick() {
    const BidEstimator estimator =
        EstimatorComboBox.selected() == kLearnedItem ? BidEstimator::Learned : BidEstimator::Ladder;
    if (estimator == CurrentBidEstimator()) return;
    SetBidEstimator(estimator);
    logw(QStringLiteral("입찰가 추정 방식: ") + EstimatorComboBox.selectedText(), LogChannel::Basic);
}

}  // namespace velbrin
