/*
 * Keeps the process clock in an atomic pointer that defaults to the system clock, and implements
 * ManualClock, whose time moves only through waits and advance(). ManualClock keeps the due ticks
 * of ClockTimers and the ends of waiting threads under one mutex and wakes those waits through a
 * condition variable. A ClockTimer asks the clock in use at start() whether that clock drives
 * timers, and either schedules itself there or runs a QTimer.
 */
#include "common/Clock.h"

#include "common/ClockTimer.h"
#include "common/Wait.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <chrono>

namespace velbrin {

namespace {

SystemClock g_systemClock;
std::atomic<Clock*> g_clock{&g_systemClock};

}  // namespace

Clock& CurrentClock() {
    return *g_clock.load();
}

Clock* SetClock(Clock* clock) {
    // A null clock installs the system clock, so CurrentClock never dereferences null.
    return g_clock.exchange(clock ? clock : &g_systemClock);
}

// ---- ManualClock ----

ManualClock::ManualClock(QDateTime start)
    : start_(std::move(start)), startMs_(start_.toMSecsSinceEpoch()), home_(QThread::currentThread()) {}

ManualClock::~ManualClock() {
    std::lock_guard lock(lock_);
    // Detached timers then skip cancel() in stop() instead of calling into the destroyed clock.
    for (const Due& d : due_) d.timer->drivenBy_ = nullptr;  // they stop: nothing runs them any more
}

bool ManualClock::wait(std::int64_t ms) {
    if (waitsFollow_.load() && QThread::currentThread() != home_) {
        std::unique_lock lock(lock_);
        // The end counts in simulated time; advance() on the home thread moves elapsed_ past it.
        const std::int64_t end = elapsed_.load() + std::max<std::int64_t>(ms, 0);
        waitEnds_.push_back(end);
        // shutdown is a plain flag elsewhere: look at it a few times a second
        while (elapsed_.load() < end && !ShutdownRequested())
            moved_.wait_for(lock, std::chrono::milliseconds(100));
        // Equal ends from two threads are both kept; find removes just one of them.
        waitEnds_.erase(std::find(waitEnds_.begin(), waitEnds_.end(), end));
    } else {
        advance(std::max<std::int64_t>(ms, 0));
    }
    if (onWait) onWait(ms);
    return true;
}

int ManualClock::followingWaits() const {
    std::lock_guard lock(lock_);
    const std::int64_t now = elapsed_.load();
    return static_cast<int>(
        std::count_if(waitEnds_.begin(), waitEnds_.end(), [now](std::int64_t end) { return end > now; }));
}

void ManualClock::advance(std::int64_t ms) {
    std::int64_t target = 0;
    {
        std::lock_guard lock(lock_);
        target = elapsed_.load() + std::max<std::int64_t>(ms, 0);
    }
    for (;;) {
        ClockTimer* timer = nullptr;
        {
            std::lock_guard lock(lock_);
            auto next = std::min_element(due_.begin(), due_.end(),
                                         [](const Due& a, const Due& b) { return a.at < b.at; });
            // Ticks after the target stay due; the time stops at the target itself.
            if (next == due_.end() || next->at > target) {
                if (elapsed_.load() < target) elapsed_ = target;
                moved_.notify_all();
                return;
            }
            if (elapsed_.load() < next->at) elapsed_ = next->at;
            moved_.notify_all();
            timer = next->timer;
            // An interval-100 timer due at 100 fires at 100 and 200 during advance(250) from 0,
            // and is then due at 300.
            next->at += std::max(next->interval, 1);  // a zero interval ticks once per millisecond
        }
        fire(timer);  // outside the lock: the handler may wait, start or stop timers
    }
}

void ManualClock::fire(ClockTimer* timer) {
    // On the advancing thread the timeout runs at once, inside advance.
    if (timer->thread() == QThread::currentThread()) {
        Q_EMIT timer->timeout();
        return;
    }
    // The call is dropped if the timer is gone before its thread gets to it.
    QMetaObject::invokeMethod(
        timer,
        [guarded = QPointer<ClockTimer>(timer)] {
            // The queued call emits only if the timer still exists and is active when its thread
            // runs it.
            if (guarded && guarded->isActive()) Q_EMIT guarded->timeout();
        },
        Qt::QueuedConnection);
}

void ManualClock::schedule(ClockTimer* timer, int intervalMs) {
    std::lock_guard lock(lock_);
    // Rescheduling replaces the timer's entry, so the next tick counts from now, not from the old
    // one.
    const std::int64_t at = elapsed_.load() + std::max(intervalMs, 0);
    for (Due& d : due_)
        if (d.timer == timer) {
            d = {timer, at, intervalMs};
            return;
        }
    due_.push_back({timer, at, intervalMs});
}

void ManualClock::cancel(ClockTimer* timer) {
    std::lock_guard lock(lock_);
    std::erase_if(due_, [timer](const Due& d) { return d.timer == timer; });
}

// ---- ClockTimer ----

ClockTimer::ClockTimer(QObject* parent) : QObject(parent) {
    connect(&timer_, &QTimer::timeout, this, &ClockTimer::timeout);
}

ClockTimer::~ClockTimer() {
    stop();
}

void ClockTimer::setInterval(int ms) {
    interval_ = ms;
    timer_.setInterval(ms);
    if (drivenBy_) drivenBy_->schedule(this, ms);  // as a running QTimer does: the new interval from now
}

void ClockTimer::start() {
    // Stopping first drops any earlier schedule or QTimer run before the timer is bound to the
    // current clock.
    stop();
    Clock& clock = CurrentClock();
    if (clock.drivesTimers()) {
        drivenBy_ = &clock;
        clock.schedule(this, interval_);
    } else {
        timer_.start(interval_);
    }
}

void ClockTimer::start(int ms) {
    setInterval(ms);
    start();
}

void ClockTimer::stop() {
    timer_.stop();
    if (drivenBy_) drivenBy_->cancel(this);
    drivenBy_ = nullptr;
}

}  // namespace velbrin
