#pragma once
// The run without a window: signs the account of --account in through the window model and its
// browser, chooses --campaign and --group as the user would, runs the one-group loop's cycle --cycles
// times and prints the keywords with their ranks and bids. Log channels 0 and 4 go to standard output.
#include <QString>
#include <cstdio>

namespace velbrin {

class TForm3;

// Sends log channel 0 (and 3+, the service log) to the stream while it lives.
class LogEcho {
  public:
    explicit LogEcho(std::FILE* out);
    ~LogEcho();
    LogEcho(const LogEcho&) = delete;
    LogEcho& operator=(const LogEcho&) = delete;
};

// The whole headless run on a shown (offscreen) window model; the process's exit status: 0 when the
// group was bid, otherwise non-zero with the reason on standard error.
int HeadlessRun(TForm3& form, std::FILE* out);

// --add-account: appends the account (password read from `in`, one line) to the data folder's list
// with the program's own writer, as "아이디 추가" does. The exit status.
int AddAccountFromStream(TForm3& form, const QString& id, const QString& kind, std::FILE* in);

}  // namespace velbrin
