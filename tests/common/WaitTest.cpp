/*
 * Under a manual test clock the waits advance time instead of sleeping. LoginWait steps 3000 ms at
 * a time while a sign-in is flagged, and a shutdown request ends waits on a worker thread and on
 * the UI thread.
 */
#include "common/SharedState.h"
#include "common/Wait.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <thread>

using namespace velbrin;

TEST(Wait, ManualClockRunsLongWaitsAtOnce) {
    velbrin::testing::ScopedTestClock clock;
    EXPECT_TRUE(PumpedWait(QString(), 30000));
    EXPECT_EQ(clock.elapsed(), 30000);
}

TEST(Wait, LoginWaitReturnsAtOnceWithoutSignInAndStopsWhenItEnds) {
    velbrin::testing::ScopedTestClock clock;
    // With no sign-in flagged the wait ends before its first step.
    EXPECT_TRUE(LoginWait(100));
    EXPECT_EQ(clock.elapsed(), 0);
    LoginInProgress = true;
    int steps = 0;
    // Clearing the flag on the third step ends the wait after 3 * 3000 ms, even though 100 steps
    // were allowed.
    clock.onWait = [&](std::int64_t) {
        if (++steps == 3) LoginInProgress = false;
    };
    LoginWait(100);
    EXPECT_EQ(clock.elapsed(), 3 * 3000);
    LoginInProgress = true;
    clock.onWait = nullptr;
    LoginWait(5);  // bounded by the count
    EXPECT_EQ(clock.elapsed(), 3 * 3000 + 5 * 3000);
}

TEST(Wait, UiThreadWaitKeepsDispatchingEvents) {
    bool fired = false;
    QTimer::singleShot(5, [&] { fired = true; });
    // The 5 ms timer can only fire inside the 40 ms wait because the wait keeps dispatching
    // events.
    EXPECT_TRUE(PumpedWait(QStringLiteral("t"), 40));
    EXPECT_TRUE(fired);
}

TEST(Wait, ShutdownEndsWorkerAndUiWaits) {
    std::thread worker([] { PumpedWait(QString(), 600000); });
    QTimer::singleShot(20, [] { RequestShutdown(); });
    PumpedWait(QString(), 600000);  // ends through the shutdown, not after ten minutes
    worker.join();
    EXPECT_TRUE(ShutdownRequested());
}
