#include "bidding/BidEstimator.h"

#include <QSettings>
#include <atomic>

namespace velbrin {

namespace {

std::atomic<BidEstimator> g_estimator{BidEstimator::Ladder};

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
    g_estimator.store(estimator);
}

BidEstimator CurrentBidEstimator() {
    return g_estimator.load();
}

BidEstimator BidEstimatorSetting(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    return ParseBidEstimator(ini.value(QStringLiteral("Bidding/Estimator")).toString())
        .value_or(BidEstimator::Ladder);
}

}  // namespace velbrin
