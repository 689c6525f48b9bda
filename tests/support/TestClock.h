#pragma once
// A manual wait clock installed for the process while it lives; the clock it replaced comes back after.
#include "common/Wait.h"

namespace velbrin::testing {

class ScopedWaitClock : public ManualWaitClock {
  public:
    ScopedWaitClock() : previous_(SetWaitClock(this)) {}
    ~ScopedWaitClock() override { SetWaitClock(previous_); }
    ScopedWaitClock(const ScopedWaitClock&) = delete;
    ScopedWaitClock& operator=(const ScopedWaitClock&) = delete;

  private:
    WaitClock* previous_;
};

}  // namespace velbrin::testing
