/*
 * Reads the biz-money scheduler's text-box numbers and bounds its timer interval and waits in
 * milliseconds.
 */
#include "favorites/BzRules.h"

#include <QStringList>
#include <algorithm>
#include <climits>
#include <stdexcept>

namespace velbrin {

namespace {

constexpr int kMinuteMs = 60000;
constexpr std::int64_t kDaySeconds = 24 * 3600;

}  // namespace

std::int64_t BzNumber(const QString& text) {
    bool whole = false;
    // Surrounding spaces are trimmed first, so " 12 " reads as 12, while "", "1.5" or "12a"
    // throws.
    const qlonglong value = text.trimmed().toLongLong(&whole);
    if (!whole) throw std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
    return value;
}

int BzTimerInterval(std::int64_t minutes) {
    if (minutes <= 0) return 0;
    // 35791 minutes is the most that fits: 35791 * 60000 = 2147460000 ms.
    if (minutes > INT_MAX / kMinuteMs) return INT_MAX / kMinuteMs * kMinuteMs;
    return static_cast<int>(minutes) * kMinuteMs;
}

BzCycleNumbers ReadBzCycleNumbers(const BzCycleTexts& t) {
    BzCycleNumbers n;
    // The fields are read in this order, so the first bad text in it raises.
    n.moneySet2 = BzNumber(t.moneySet2);
    n.offWait1 = BzNumber(t.offWait1);
    n.offWait2 = BzNumber(t.offWait2);
    n.maxWaitCount = BzNumber(t.maxWaitCount);
    n.rankCheckWait = BzNumber(t.rankCheckWait);
    return n;
}

std::int64_t BzWaitMs(std::int64_t seconds) {
    // -5 gives 0; 100000 is clamped to 86400 s, giving 86400000.
    return std::clamp<std::int64_t>(seconds, 0, kDaySeconds) * 1000;
}

}  // namespace velbrin
