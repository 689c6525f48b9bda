// The program's clock: a test clock runs waits, timers and log stamps in simulated time; under the system
// clock a timer is an ordinary event-loop timer.
#include "common/Clock.h"
#include "common/ClockTimer.h"
#include "common/Log.h"
#include "common/Wait.h"
#include "tests/support/TestClock.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QLocale>
#include <QThread>
#include <thread>
#include <utility>
#include <vector>

using namespace velbrin;
using velbrin::testing::ScopedTestClock;
using velbrin::testing::WaitUntil;

namespace {

TEST(Clock, TimersTickInOrderAtTheirDueTimes) {
    ScopedTestClock clock;
    ClockTimer a, b;
    std::vector<std::pair<char, std::int64_t>> ticks;
    QObject::connect(&a, &ClockTimer::timeout, [&] { ticks.emplace_back('a', clock.elapsed()); });
    QObject::connect(&b, &ClockTimer::timeout, [&] {
        ticks.emplace_back('b', clock.elapsed());
        if (ticks.size() > 3) b.stop();
    });
    a.start(3000);
    b.start(5000);
    clock.advance(20000);
    const std::vector<std::pair<char, std::int64_t>> expected = {{'a', 3000},  {'b', 5000},  {'a', 6000},
                                                                 {'a', 9000},  {'b', 10000}, {'a', 12000},
                                                                 {'a', 15000}, {'a', 18000}};
    EXPECT_EQ(ticks, expected);
    EXPECT_EQ(clock.elapsed(), 20000);
    EXPECT_TRUE(a.isActive());
    EXPECT_FALSE(b.isActive());
}

TEST(Clock, AWaitOnAWorkerMovesTheTimeAndTheTimerTicksOnItsOwnThread) {
    ScopedTestClock clock;
    ClockTimer timer;
    QThread* tickedOn = nullptr;
    int ticks = 0;
    QObject::connect(&timer, &ClockTimer::timeout, [&] {
        ++ticks;
        tickedOn = QThread::currentThread();
    });
    timer.start(60000);
    std::thread worker([] { PumpedWait(QString(), 90000); });
    worker.join();
    EXPECT_EQ(clock.elapsed(), 90000);
    EXPECT_EQ(ticks, 0);  // handed to the timer's thread, not run on the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(tickedOn, QThread::currentThread());
}

TEST(Clock, AWaitThatFollowsTheTimeEndsWhenTheTimeHasPassedIt) {
    ScopedTestClock clock;
    clock.setWaitsFollowTime(true);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        PumpedWait(QString(), 10000);
        returned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return clock.followingWaits() == 1; }));
    clock.advance(9999);
    EXPECT_EQ(clock.followingWaits(), 1);
    EXPECT_FALSE(returned.load());
    clock.advance(1);
    EXPECT_EQ(clock.followingWaits(), 0);  // released, even before the worker wakes
    worker.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(clock.elapsed(), 10000);  // the worker's wait did not move the time itself
    PumpedWait(QString(), 500);         // the clock's own thread still moves it
    EXPECT_EQ(clock.elapsed(), 10500);
}

TEST(Clock, UnderTheSystemClockATimerRunsOnTheEventLoop) {
    ClockTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &ClockTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    EXPECT_TRUE(timer.isActive());
    EXPECT_TRUE(WaitUntil([&] { return ticks >= 2; }));
    timer.stop();
    EXPECT_FALSE(timer.isActive());
}

TEST(Clock, TimersOfAClockThatGoesAwayStop) {
    ClockTimer timer;
    {
        ScopedTestClock clock;
        timer.start(1000);
        EXPECT_TRUE(timer.isActive());
    }
    EXPECT_FALSE(timer.isActive());
    timer.stop();  // harmless after its clock is gone
}

TEST(Clock, TimeOfDayAndLogStampFollowTheClock) {
    const QDateTime start(QDate(2024, 3, 4), QTime(13, 5, 7));
    ScopedTestClock clock(start);
    EXPECT_EQ(CurrentClock().now(), start);
    clock.advance(60000);
    EXPECT_EQ(CurrentClock().now().time(), QTime(13, 6, 7));
    // the system's short date and long time
    const QLocale system = QLocale::system();
    EXPECT_EQ(LogLine(QStringLiteral("x")),
              QLatin1Char('[') + system.toString(start.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                  system.toString(QTime(13, 6, 7), QLocale::LongFormat) + QStringLiteral("] x"));
    // exactly midnight: the date alone
    clock.advance(QTime(13, 6, 7).msecsTo(QTime(23, 59, 59)) + 1000);
    EXPECT_EQ(
        LogLine(QStringLiteral("y")),
        QLatin1Char('[') + system.toString(QDate(2024, 3, 5), QLocale::ShortFormat) + QStringLiteral("] y"));
}

}  // namespace
