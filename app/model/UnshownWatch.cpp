/*
 * Reads the unshown-check threshold from the settings file and keeps, for each keyword id and
 * device, a run of rank checks that found the ad unshown. It also counts how many runs are marked.
 * note raises UnshownRising when a run first becomes marked and resolves it when the last marked
 * run ends, sending both after the lock is released.
 */
#include "app/model/UnshownWatch.h"

#include "common/Alerts.h"

#include <QSettings>

namespace velbrin {

// A missing or non-numeric value, or one below 1, gives kDefaultUnshownChecks; for example "0"
// gives 5.
int UnshownChecksSetting(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    bool ok = false;
    const int checks = ini.value(QStringLiteral("Alerts/UnshownChecks")).toString().trimmed().toInt(&ok);
    return ok && checks >= 1 ? checks : kDefaultUnshownChecks;
}

void UnshownWatch::setChecks(int checks) {
    std::lock_guard guard(lock_);
    checks_ = std::max(1, checks);
}

int UnshownWatch::checks() const {
    std::lock_guard guard(lock_);
    return checks_;
}

// Callers hold lock_. Both conditions must hold: with checks 5 and the bid at 100 throughout, the
// run is never marked.
bool UnshownWatch::isMarked(const Streak& streak) const {
    return streak.checks >= checks_ && streak.lastBid > streak.firstBid;
}

void UnshownWatch::note(const BidHistoryRecord& record) {
    // Only rank records count, and only those with a non-negative rank and a known prior bid.
    if (record.kind != BidHistoryKind::Rank || !record.rank || *record.rank < 0 || !record.bidBefore) return;
    QString raise;
    bool resolve = false;
    {
        std::lock_guard guard(lock_);
        const QString key = record.keywordId + u'|' + record.device;
        auto found = streaks_.find(key);
        const bool wasMarked = found != streaks_.end() && isMarked(found->second);
        if (*record.rank > 0) {  // shown: the streak ends
            if (found != streaks_.end()) streaks_.erase(found);
        } else {
            Streak& s = found != streaks_.end() ? found->second : streaks_[key];
            if (s.checks == 0) s.firstBid = *record.bidBefore;
            ++s.checks;
            s.lastBid = *record.bidBefore;
            s.keyword = record.keyword;
            if (!wasMarked && isMarked(s))
                raise = QStringLiteral("키워드 [%1] 미노출 %2회 - 그동안 입찰가 %3원 → %4원")
                            .arg(s.keyword)
                            .arg(s.checks)
                            .arg(s.firstBid)
                            .arg(s.lastBid);
        }
        const auto now = streaks_.find(key);
        const bool isNow = now != streaks_.end() && isMarked(now->second);
        // Only this key can change, so the count moves by its own change: +1 on becoming marked,
        // -1 when a shown rank erases a marked run.
        markedCount_ += (isNow ? 1 : 0) - (wasMarked ? 1 : 0);
        resolve = wasMarked && !isNow && markedCount_ == 0;
    }
    if (!raise.isEmpty()) RaiseAlert(AlertKind::UnshownRising, raise);
    if (resolve) ResolveAlert(AlertKind::UnshownRising);
}

std::optional<UnshownWatch::Streak> UnshownWatch::marked(const QString& keywordId) const {
    std::lock_guard guard(lock_);
    const QString prefix = keywordId + u'|';
    // Keys sort by id, then '|', so lower_bound on "id|" reaches each device of that id in a row.
    for (auto it = streaks_.lower_bound(prefix); it != streaks_.end() && it->first.startsWith(prefix); ++it)
        if (isMarked(it->second)) return it->second;
    return std::nullopt;
}

QString UnshownMark(const UnshownWatch::Streak& streak) {
    return QStringLiteral("미노출 %1회 (입찰가 %2원)").arg(streak.checks).arg(streak.lastBid);
}

}  // namespace velbrin
