#pragma once
// The program's one clock: the time of day, the waits and the window's timers all read it, so a test can
// run days of the program in simulated time. The system clock is installed unless a test installs another.
#include <QDateTime>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class QThread;

namespace velbrin {

class ClockTimer;

class Clock {
  public:
    virtual ~Clock() = default;
    // The local date and time.
    virtual QDateTime now() const = 0;
    // The same instant as milliseconds since the epoch, without a time-zone lookup where the clock can.
    virtual std::int64_t msecsSinceEpoch() const { return now().toMSecsSinceEpoch(); }
    // Waits ms milliseconds (or until shutdown); false when no wait could be made.
    virtual bool wait(std::int64_t ms) = 0;

    // A clock that keeps its own time also runs the timers started under it; the system clock leaves
    // them to the event loop.
    virtual bool drivesTimers() const { return false; }
    virtual void schedule(ClockTimer* /*timer*/, int /*intervalMs*/) {}
    virtual void cancel(ClockTimer* /*timer*/) {}
};

// The real clock: a nested event loop on a thread that runs one, a sleep elsewhere.
class SystemClock : public Clock {
  public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::int64_t msecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
    bool wait(std::int64_t ms) override;
};

// A clock for tests: time stands still until a wait or advance() moves it. A wait returns at once and
// moves the time by its length; onWait runs inside the wait (as if during it), so a test can act while a
// loop waits. Timers fall due as the time passes them: each due tick fires in order, at its due time,
// on the timer's own thread (directly when that is the advancing thread, queued otherwise).
// With waits following the time, a wait on any other thread than the clock's own does not move the time:
// it returns once advance() has moved the time past its end (or at shutdown), so a test that steps the
// time on its thread runs worker loops and window timers in step, as in a day of the real program.
class ManualClock : public Clock {
  public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2024, 3, 4), QTime(0, 0)));
    ~ManualClock() override;

    QDateTime now() const override { return start_.addMSecs(elapsed_.load()); }
    std::int64_t msecsSinceEpoch() const override { return startMs_ + elapsed_.load(); }
    bool wait(std::int64_t ms) override;
    // Moves the time ms forward, firing the timers that fall due on the way.
    void advance(std::int64_t ms);
    std::int64_t elapsed() const { return elapsed_.load(); }
    std::function<void(std::int64_t ms)> onWait;
    void setWaitsFollowTime(bool on) { waitsFollow_ = on; }
    // Waits that follow the time and have not reached their end yet (a released one no longer counts,
    // even before its thread wakes).
    int followingWaits() const;

    bool drivesTimers() const override { return true; }
    void schedule(ClockTimer* timer, int intervalMs) override;
    void cancel(ClockTimer* timer) override;

  private:
    struct Due {
        ClockTimer* timer;
        std::int64_t at;  // elapsed time of the next tick
        int interval;
    };
    void fire(ClockTimer* timer);

    const QDateTime start_;
    const std::int64_t startMs_;
    QThread* const home_;  // the thread that made the clock
    std::atomic<std::int64_t> elapsed_{0};
    std::atomic<bool> waitsFollow_{false};
    mutable std::mutex lock_;  // the due list, the following waits and the moves of the time
    std::condition_variable moved_;
    std::vector<Due> due_;
    std::vector<std::int64_t> waitEnds_;
};

// The clock in use.
Clock& CurrentClock();
// Installs a clock for the whole process (null restores the system clock); returns the previous one.
Clock* SetClock(Clock* clock);

}  // namespace velbrin
