#pragma once
// The run without a window: signs the account of --account in through the window model and its
// browser, chooses --campaign and --group as the user would, runs the one-group loop's cycle --cycles
// times and prints the keywords with their ranks and bids; --run multi sweeps the named groups, --run
// favorites bids the favorite slots filled from the labels. The log goes to standard output.
#include "app/cli/CommandLine.h"

#include <QString>
#include <cstdio>
#include <string>

namespace velbrin {

class TForm3;

// Sends the log channels to the stream while it lives (1, 2 and 3+ marked with their view's name).
class LogEcho {
  public:
    explicit LogEcho(std::FILE* out);
    ~LogEcho();
    LogEcho(const LogEcho&) = delete;
    LogEcho& operator=(const LogEcho&) = delete;
};

// What makes a headless run impossible before anything is started (no --account, nothing to do, an
// account not in the data folder's list): the refusal's exit status (2) with the reason on standard
// error, or 0. The program asks it before it starts the browser engine.
int RefuseBeforeTheBrowser(TForm3& form);

// A summary's column on a terminal: `text` cut or padded to `width` cells, a wide (Hangul) character
// taking two; DisplayWidth counts the cells of a text.
QString FitToCells(const QString& text, int width);
int DisplayWidth(const QString& text);

// The whole headless run on a shown (offscreen) window model; the process's exit status: 0 when the
// group was bid, otherwise non-zero with the reason on standard error.
int HeadlessRun(TForm3& form, std::FILE* out);

// --export-history: the data folder's rank and bid history as CSV (every row, or one account's, from
// --since on). The exit status: 0 with the number of rows on standard output, otherwise non-zero.
int ExportHistory(const QString& dataFolder, const ProgramOptions& options, std::FILE* out);

// --add-account: adds the account (password read from `in`, one line, not shown on a terminal) to the
// data folder's list with the program's own writer, as "아이디 추가" does; an id already listed has
// its row replaced. An empty password is refused. The exit status.
int AddAccountFromStream(TForm3& form, const QString& id, const QString& kind, std::FILE* in);
// One line of `in` without its line break. On a terminal the typed password is not shown: echo is off
// while it is read (a prompt goes to standard error), and restored afterwards.
std::string ReadPasswordLine(std::FILE* in);

}  // namespace velbrin
