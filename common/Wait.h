#pragma once
// Waits of the program. On the UI thread a wait keeps dispatching events; on a worker it sleeps.
// Every wait goes through the current WaitClock, so tests can run a 30-second wait in no time,
// and every wait ends early once shutdown is requested.
#include <QString>
#include <chrono>
#include <cstdint>
#include <atomic>
#include <functional>

namespace velbrin {

class WaitClock {
public:
    virtual ~WaitClock() = default;
    // Waits ms milliseconds (or until shutdown); false when no wait could be made.
    virtual bool wait(std::int64_t ms) = 0;
};

// The real clock: a nested event loop on the thread that runs one, a sleep elsewhere.
class SystemWaitClock : public WaitClock {
public:
    bool wait(std::int64_t ms) override;
};

// A clock for tests: each wait returns at once and adds its length to elapsed(); onWait runs inside
// the wait (as if during it), so a test can act while a loop waits.
class ManualWaitClock : public WaitClock {
public:
    bool wait(std::int64_t ms) override;
    std::int64_t elapsed() const { return elapsed_.load(); }
    std::function<void(std::int64_t ms)> onWait;

private:
    std::atomic<std::int64_t> elapsed_{0};
};

// Installs a clock for the whole process (null restores the system clock); returns the previous one.
WaitClock* SetWaitClock(WaitClock* clock);

// Sleeps ms milliseconds while the calling thread stays responsive; true after the wait.
bool PumpedWait(const QString& name, std::int64_t ms);
// Waits in 3-second steps, at most count steps, while a sign-in runs; always true.
bool LoginWait(int count);

// Shutdown: ends running waits early and makes new ones return at once.
void RequestShutdown();
void ResetShutdown();  // tests
bool ShutdownRequested();

}  // namespace velbrin
