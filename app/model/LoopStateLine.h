#pragma once
// The line on a loop's page that says what the loop is doing: bidding, waiting until when, asked to
// stop (and when that takes effect), or stopped. The loop's thread and the buttons' handlers set it;
// the control model shows it on the UI thread.
#include "app/model/Control.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <mutex>

namespace velbrin {

class LoopStateLine {
  public:
    // stopNote: when a stop takes effect, as the page's user reads it ("대기가 끝나면 중지").
    LoopStateLine(Control& line, QString stopNote);
    void running();
    void waiting(const QDateTime& until);
    void stopRequested();
    void stopped();
    // Stopped by another part of the program for a while (BZ's off/on cycle), which says when it goes on.
    void held(const QString& note);

    // While running, a loop that has nothing it could bid (no account signed in, no group chosen) says
    // so instead of "대기중": `nothingToBid` is asked whenever the line changes.
    void setNothingToBid(std::function<bool()> nothingToBid);

    static QString StoppedText();
    static QString RunningText();
    static QString NothingToBidText();

  private:
    void show();
    Control& line_;
    const QString stopNote_;
    std::mutex lock_;
    bool running_ = false;
    bool stopping_ = false;
    QString heldNote_;  // while stopped: who holds the loop and until when
    QDateTime until_;   // null: not waiting
    std::function<bool()> nothingToBid_;
};

}  // namespace velbrin

namespace velbrin {

// While it lives, the calling thread's waits of a second or more show on the line ("대기중 - until").
class WaitsShownOn {
  public:
    explicit WaitsShownOn(LoopStateLine& line);
    ~WaitsShownOn();
    WaitsShownOn(const WaitsShownOn&) = delete;
    WaitsShownOn& operator=(const WaitsShownOn&) = delete;
};

}  // namespace velbrin
