#pragma once
// The activity log: one line per progress step, decision or error, on a channel (logMode).
// Lines are accepted from any thread; the views show them on the thread that owns them.
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

class QDateTime;
class QObject;

namespace velbrin {

class LogView;

// The channel of a line. Its number names the log file ("log" + number + ".txt") and picks the view:
// 0 "log", 1 "log2", 2 "log3", any other "log4". Several operations share a channel.
enum class LogChannel : int {
    Main = 0,           // sign-in, retrieval, the program's own steps
    Basic = 0,          // the one-group loop
    History = 0,        // the rank and bid history
    MultiGroup = 1,     // the multi-group loop
    Favorites = 2,      // the favorites loop
    Bz = 2,             // the biz-money scheduler
    Session = 4,        // renewing the session behind the loops
    KeywordSwitch = 4,  // keyword on/off
    BizMoney = 4,       // the balance
    Alerts = 3,         // alerts sent or not sent (notifications, tray, webhook)
};

// Channel 0 -> view 0 ("log"), 1 -> view 1 ("log2"), 2 -> view 2 ("log3"), anything else -> view 3 ("log4").
int LogViewIndex(int logMode);
// "log" + channel + ".txt"
QString LogFileName(int logMode);
// The system's short date, a blank and its long time; the time is left out at exactly midnight.
QString LogStamp(const QDateTime& at);
// "[" + the stamp of the clock's now + "] " + text
QString LogLine(const QString& text);

class ActivityLog {
  public:
    static ActivityLog& instance();

    // The four views of the main window; null until a window attaches them.
    void attachView(int index, LogView* view);
    void detachViews();
    // The log-file option, mirrored from its check box; read at every line.
    void setFileOption(bool on) { fileOption_.store(on); }
    bool fileOption() const { return fileOption_.load(); }
    // Folder of the log files (the working directory unless set; tests set a temporary one).
    void setFileFolder(const QString& folder);

    // Extra subscriber for every line (standard output in the headless run, test capture).
    using Sink = std::function<void(int logMode, const QString& line)>;
    void setSink(Sink sink);

    void write(const QString& text, int logMode);

  private:
    ActivityLog() = default;
    void appendToFile(int logMode, const QString& line);

    std::atomic<bool> fileOption_{false};
    struct State;
    State& state();
};

// A line held back by ScopedLogHold.
struct HeldLine {
    int logMode = 0;
    QString text;
};

// While it lives, the lines the calling thread writes go into `into`, in order, instead of out: a pass
// that answers several keywords with one request keeps each keyword's lines together until its answer.
// Scopes nest; the inner one wins, and one over nullptr lets the lines out again. Other threads' lines
// go out as ever.
class ScopedLogHold {
  public:
    explicit ScopedLogHold(std::vector<HeldLine>* into);
    explicit ScopedLogHold(std::vector<HeldLine>& into) : ScopedLogHold(&into) {}
    ~ScopedLogHold();
    ScopedLogHold(const ScopedLogHold&) = delete;
    ScopedLogHold& operator=(const ScopedLogHold&) = delete;

  private:
    std::vector<HeldLine>* outer_;
};

// Writes the held lines in order (into the hold in force, if any) and empties the list.
void WriteHeld(std::vector<HeldLine>& lines);

// Writes one line; always true.
bool logw(const QString& str, int logMode);
inline bool logw(const QString& str, LogChannel channel) {
    return logw(str, static_cast<int>(channel));
}

}  // namespace velbrin
