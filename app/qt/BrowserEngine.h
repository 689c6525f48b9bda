#pragma once
// Process start of the browser engine: what must be settled before the application object exists.

namespace velbrin {

// Shares OpenGL contexts between the window and the engine, and, when the process runs as root
// (containers, CI), turns the engine's own sandbox off: Chromium refuses to start a sandboxed renderer
// as root. Returns true when it did the latter. Call before QApplication is made.
//
// Qt WebEngine runs its sub-processes from a program of its own (QtWebEngineProcess), so this
// executable never starts as one of them and always goes on to its window.
bool PrepareBrowserEngine();

}  // namespace velbrin
