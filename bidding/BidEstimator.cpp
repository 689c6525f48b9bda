/*
 * Holds the process-wide estimator choice, and a count of switches to the learned estimator, in
 * atomics, so any loop's thread can read or change them without a lock.
 */
#include "bidding/BidEstimator.h"

#include <QSettings>
#include <atomic>

namespace velbrin {

namespace {

std::atomic<BidEstimator> g_estimator{BidEstimator::Ladder};
std::atomic<int> g_learnedSwitches{0};

}  // namespace

std::optional<BidEstimator> ParseBidEstimator(const QString& text) {
    const QString name = text.trimmed().toLower();
    if (name == QLatin1String("ladder")) return BidEstimator::Ladder;
    if (name == QLatin1String("learned")) return BidEstimator::Learned;
    return std::nullopt;
}

QString BidEstimatorName(BidEstimator estimator) {
    return estimator == BidEstimator::Learned ? QStringLiteral("learned") : QStringLiteral("ladder");
}

void SetBidEstimator(BidEstimator estimator) {
    // exchange returns the previous choice, so only a real change to Learned counts.
    // Ladder→Learned adds one, while Learned→Learned or a change to Ladder adds nothing.
    if (g_estimator.exchange(estimator) != estimator && estimator == BidEstimator::Learned)
        g_learnedSwitches.fetch_add(1);
}

int BidEstimatorSwitches() {
    return g_learnedSwitches.load();
}

BidEstimator CurrentBidEstimator() {
    return g_estimator.load();
}

BidEstimator BidEstimatorSetting(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    // A missing key reads as a text matching neither name, so it falls back to the ladder like an
    // unknown one.
    return ParseBidEstimator(ini.value(QStringLiteral("Bidding/Estimator")).toString())
        .value_or(BidEstimator::Ladder);
}

}  // namespace velbrin
