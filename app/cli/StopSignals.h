#pragma once
// SIGTERM and SIGINT end a headless run as a stop does: the keyword under way is finished, the history's
// queue written, the summary printed and the status is 0. A second signal ends the process at once.

namespace velbrin {

// Installs the handlers; the run's stop is asked for on a thread of its own, since the handler itself
// may only do what is async-signal-safe.
void StopRunOnSignals();

}  // namespace velbrin
