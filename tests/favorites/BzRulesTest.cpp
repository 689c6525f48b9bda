// The scheduler's rules: hours, timer interval, number reads, off-time choice and wait bounds.
#include "favorites/BzRules.h"

#include <gtest/gtest.h>

#include <climits>

namespace velbrin {
namespace {

// The window is start-inclusive and end-exclusive. 9-18 holds hours 9 through 17, equal start and
// end hold no hour, and 0-24 holds every hour.
TEST(BzRules, HourWindowExcludesItsEnd) {
    struct Case {
        int start, end, hour;
        bool in;
    };
    const Case cases[] = {{10, 10, 10, false}, {10, 10, 9, false}, {9, 18, 9, true}, {9, 18, 17, true},
                          {9, 18, 18, false},  {9, 18, 8, false},  {0, 24, 0, true}, {0, 24, 23, true}};
    for (const Case& c : cases)
        EXPECT_EQ(InBzHours(c.start, c.end, c.hour), c.in) << c.start << "-" << c.end << " " << c.hour;
}

// Minutes become milliseconds, so 10 gives 600000. Zero or negative gives 0. 35791 minutes is the
// most that fits an int, and any larger count, up to LLONG_MAX, gives that same 35791 * 60000.
TEST(BzRules, TimerIntervalIsBoundedLikeTheBalanceTimer) {
    EXPECT_EQ(BzTimerInterval(10), 600000);
    EXPECT_EQ(BzTimerInterval(1), 60000);
    EXPECT_EQ(BzTimerInterval(0), 0);  // nothing scheduled, never a timer that fires without pause
    EXPECT_EQ(BzTimerInterval(-5), 0);
    EXPECT_EQ(BzTimerInterval(35791), 35791 * 60000);
    EXPECT_EQ(BzTimerInterval(35792), INT_MAX / 60000 * 60000);  // would overflow
    EXPECT_EQ(BzTimerInterval(LLONG_MAX), INT_MAX / 60000 * 60000);
}

// Only a plain integer, optionally signed and with surrounding blanks, reads. A comma, a decimal
// point or any stray character throws std::runtime_error, whose message quotes the text.
TEST(BzRules, NumbersAreWholeOrTheReadFails) {
    EXPECT_EQ(BzNumber(QStringLiteral("-100")), -100);
    EXPECT_EQ(BzNumber(QStringLiteral(" 50000 ")), 50000);
    for (const char* bad : {"", "10a", "1,000", "1.5", "abc"})
        EXPECT_THROW(BzNumber(QString::fromUtf8(bad)), std::runtime_error) << bad;
    try {
        BzNumber(QStringLiteral("x1"));
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
    }
}

// The five texts map in order to moneySet2, offWait1, offWait2, maxWaitCount and rankCheckWait.
TEST(BzRules, CycleNumbersAreReadTogetherBeforeAnythingIsSwitched) {
    const BzCycleNumbers n =
        ReadBzCycleNumbers({QStringLiteral("5000"), QStringLiteral("30"), QStringLiteral("90"),
                            QStringLiteral("10"), QStringLiteral("7")});
    EXPECT_EQ(n.moneySet2, 5000);
    EXPECT_EQ(n.offWait1, 30);
    EXPECT_EQ(n.offWait2, 90);
    EXPECT_EQ(n.maxWaitCount, 10);
    EXPECT_EQ(n.rankCheckWait, 7);
    // Any one of them unreadable fails the whole read.
    for (int bad = 0; bad < 5; ++bad) {
        QString texts[5] = {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                            QStringLiteral("1"), QStringLiteral("1")};
        texts[bad] = QStringLiteral("x");
        EXPECT_THROW(ReadBzCycleNumbers({texts[0], texts[1], texts[2], texts[3], texts[4]}),
                     std::runtime_error)
            << bad;
    }
}

// Spending below moneySet2 picks offWait1, and spending at or above it picks offWait2. So 4999
// gives 30 seconds and 5000 gives 90.
TEST(BzRules, OffTimeFollowsTheSecondThreshold) {
    BzCycleNumbers n;
    n.moneySet2 = 5000;
    n.offWait1 = 30;
    n.offWait2 = 90;
    struct Case {
        std::int64_t spent, seconds;
    };
    const Case cases[] = {{2000, 30}, {4000, 30}, {4999, 30}, {5000, 90}, {6000, 90}};
    for (const Case& c : cases) EXPECT_EQ(BzOffSeconds(c.spent, n), c.seconds) << c.spent;
}

// Seconds become milliseconds, with negatives giving 0 and any count capped at 86400000, one day.
// Even LLONG_MAX seconds gives exactly that.
TEST(BzRules, WaitsAreNeverNegativeNorLongerThanADay) {
    EXPECT_EQ(BzWaitMs(10), 10000);
    EXPECT_EQ(BzWaitMs(0), 0);
    EXPECT_EQ(BzWaitMs(-3), 0);
    EXPECT_EQ(BzWaitMs(LLONG_MAX), 86400000);
}

}  // namespace
}  // namespace velbrin
