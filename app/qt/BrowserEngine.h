#pragma once
// Process start of the browser engine: what must be settled before the application object exists.

namespace velbrin {

// Shares OpenGL contexts between the window and the engine, keeps the engine from throttling pages it
// takes for hidden (AddKeepRunningFlags), and, when the process runs as root
// (containers, CI), turns the engine's own sandbox off: Chromium refuses to start a sandboxed renderer
// as root. Returns true when it did the latter. Call before QApplication is made.
//
// Qt WebEngine runs its sub-processes from a program of its own (QtWebEngineProcess), so this
// executable never starts as one of them and always goes on to its window.
bool PrepareBrowserEngine();

// Appends to QTWEBENGINE_CHROMIUM_FLAGS the switches that keep background and occluded pages running at
// full speed; flags already there are kept and none is added twice.
void AddKeepRunningFlags();

}  // namespace velbrin
