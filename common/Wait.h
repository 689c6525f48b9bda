#pragma once
// Waits of the program. On the UI thread a wait keeps dispatching events; on a worker it sleeps.
// Every wait goes through the program's clock (common/Clock.h), so tests can run a 30-second wait in
// no time, and every wait ends early once shutdown is requested.
#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

namespace velbrin {

// Sleeps ms milliseconds while the calling thread stays responsive; true after the wait.
bool PumpedWait(const QString& name, std::int64_t ms);
// Told, on the thread that set it, of each of that thread's waits of a second or more: when it ends on
// the program's clock, and a null time once it is over. A loop's thread shows its state with it.
using WaitObserver = std::function<void(const QDateTime& until)>;
void SetThreadWaitObserver(WaitObserver observer);
// Waits in 3-second steps, at most count steps, while a sign-in runs; always true.
bool LoginWait(int count);

// Shutdown: ends running waits early and makes new ones return at once.
void RequestShutdown();
void ResetShutdown();  // tests
bool ShutdownRequested();

}  // namespace velbrin
