#pragma once
// The biz-money scheduler's numbers and rules, apart from the window: the hour window, the timer
// interval, the spend measure and the off-time choice.
#include <QString>
#include <cstdint>

namespace velbrin {

// A text box's whole number; raises "'text' is not a valid integer value" otherwise.
std::int64_t BzNumber(const QString& text);

// BZ works while start <= hour < end.
inline bool InBzHours(std::int64_t start, std::int64_t end, int hour) {
    return start <= hour && hour < end;
}

// The timer interval for BzTime minutes, bounded as the balance check's: 0 for no positive number
// (nothing is scheduled), the longest interval a timer takes for too many minutes.
int BzTimerInterval(std::int64_t minutes);

// Every number an off/on cycle reads after it has switched keywords off, read before it does.
struct BzCycleNumbers {
    std::int64_t moneySet2 = 0;
    std::int64_t offWait1 = 0, offWait2 = 0;  // seconds
    std::int64_t maxWaitCount = 0;
    std::int64_t rankCheckWait = 0;  // seconds
};
struct BzCycleTexts {
    QString moneySet2, offWait1, offWait2, maxWaitCount, rankCheckWait;
};
// Raises for the first text that is no whole number.
BzCycleNumbers ReadBzCycleNumbers(const BzCycleTexts& texts);

// The off-time in seconds: the second line's when the spend reaches its threshold, else the first's.
inline std::int64_t BzOffSeconds(std::int64_t spent, const BzCycleNumbers& n) {
    return spent >= n.moneySet2 ? n.offWait2 : n.offWait1;
}

// A wait of some seconds as milliseconds, never negative and never beyond a day.
std::int64_t BzWaitMs(std::int64_t seconds);

}  // namespace velbrin
