/*
 * Tests of LoopThread. start runs the run handler again and again on a new thread until
 * requestStop, and waitStopped waits, up to a time limit, for that thread to end. While a run is
 * going, start returns false. A new start clears the stop request left by the run before. An
 * exception from the handler ends the thread and hands its message to the error handler.
 */
#include "common/LoopThread.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace velbrin;
using namespace std::chrono_literals;

TEST(LoopThread, RunsHandlerRepeatedlyUntilStopRequested) {
    LoopThread loop(QStringLiteral("T"));
    std::atomic<int> calls{0};
    loop.setRunHandler([&](LoopThread& self) {
        // The third call asks to stop, so the loop ends after exactly three calls.
        if (++calls >= 3) self.requestStop();
    });
    // A loop that has never started counts as stopped.
    EXPECT_TRUE(loop.stopped());
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(loop.waitStopped(10s));
    EXPECT_EQ(calls.load(), 3);
    EXPECT_TRUE(loop.stopped());
    EXPECT_TRUE(loop.stopRequested());
}

TEST(LoopThread, StartWhileRunningHasNoEffectAndRestartAfterEndWorks) {
    LoopThread loop(QStringLiteral("T"));
    std::atomic<int> runs{0};
    loop.setRunHandler([&](LoopThread& self) {
        ++runs;
        while (!self.stopRequested()) std::this_thread::sleep_for(1ms);
    });
    // Spins until n runs have entered the handler, so a stop cannot be requested before the run
    // has begun.
    auto startedRuns = [&](int n) {
        while (runs.load() < n) std::this_thread::sleep_for(1ms);
    };
    ASSERT_TRUE(loop.start());
    startedRuns(1);
    EXPECT_FALSE(loop.start());
    EXPECT_FALSE(loop.stopped());
    loop.requestStop();
    ASSERT_TRUE(loop.waitStopped(10s));
    EXPECT_EQ(runs.load(), 1);
    ASSERT_TRUE(loop.start());  // a fresh run: the stop request of the last one is gone
    EXPECT_FALSE(loop.stopRequested());
    startedRuns(2);
    loop.requestStop();
    ASSERT_TRUE(loop.waitStopped(10s));
    EXPECT_EQ(runs.load(), 2);
}

TEST(LoopThread, FailureEndsThreadKeepsTagAndReportsMessage) {
    LoopThread loop(QStringLiteral("T"));
    QString reported;
    loop.setTag(1);
    // The handler throws on its first call, so the run ends without any stop request.
    loop.setRunHandler([](LoopThread&) { throw std::runtime_error("boom"); });
    loop.setErrorHandler([&](const QString& message) { reported = message; });
    ASSERT_TRUE(loop.start());
    ASSERT_TRUE(loop.waitStopped(10s));
    EXPECT_EQ(reported, QStringLiteral("boom"));
    EXPECT_FALSE(loop.stopRequested());  // ended by the failure, not by a stop: the watchdog restarts it
    EXPECT_EQ(loop.tag(), 1);
}

TEST(LoopThread, WaitStoppedTimesOutWhileHandlerIgnoresStop) {
    LoopThread loop(QStringLiteral("T"));
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    loop.setRunHandler([&](LoopThread& self) {
        entered = true;
        while (!release.load()) std::this_thread::sleep_for(1ms);
        self.requestStop();
    });
    ASSERT_TRUE(loop.start());
    while (!entered.load()) std::this_thread::sleep_for(1ms);
    loop.requestStop();
    // The handler does not look at the stop request until it is released, so the short wait gives
    // up and the thread is still running.
    EXPECT_FALSE(loop.waitStopped(20ms));
    EXPECT_FALSE(loop.stopped());
    release = true;
    EXPECT_TRUE(loop.waitStopped(10s));
}
