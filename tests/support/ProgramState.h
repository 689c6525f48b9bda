#pragma once
// The program keeps its cross-module state in process-wide values; tests share one process, so each test
// starts from, and leaves, the state a fresh program has.
namespace velbrin::testing {

// The session store, the endpoints, the switches and balances, the chosen campaign and group, the parsed
// record lists, the log-file option and the shutdown flag, as at start.
void ResetProgramState();

// Resets the program state when made and again when it goes.
class ProgramStateGuard {
  public:
    ProgramStateGuard() { ResetProgramState(); }
    ~ProgramStateGuard() { ResetProgramState(); }
    ProgramStateGuard(const ProgramStateGuard&) = delete;
    ProgramStateGuard& operator=(const ProgramStateGuard&) = delete;
};

// Gives every test of the program its own ProgramStateGuard, around its fixture (the shared test entry
// installs it; suites with a suite-wide setup, such as one browser for all tests, leave it out).
void GuardProgramStateAroundEachTest();

}  // namespace velbrin::testing
