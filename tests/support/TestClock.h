#pragma once
// A manual clock installed for the process while it lives (waits, time of day, timers and log stamps
// follow it); the clock it replaced comes back after.
#include "common/Clock.h"

namespace velbrin::testing {

class ScopedTestClock : public ManualClock {
  public:
    explicit ScopedTestClock(QDateTime start = QDateTime(QDate(2024, 3, 4), QTime(0, 0)))
        : ManualClock(std::move(start)), previous_(SetClock(this)) {}
    ~ScopedTestClock() override { SetClock(previous_); }
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;

  private:
    Clock* previous_;
};

}  // namespace velbrin::testing
