#pragma once
// Velbrin5 --browser-process: the embedded browser in a process of its own, started by a headless run
// for its sign-ins and ended after each, so that the run keeps none of the browser engine between them.
// Reads what to do from standard input and writes what happened to standard output (session/BrowserPipe.h);
// ends when its standard input does (the run released it, or the run itself ended).
namespace velbrin {

// The process's exit status. Call instead of making the program's own application object.
int ServeBrowser(int& argc, char** argv);

}  // namespace velbrin
