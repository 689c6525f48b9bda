#pragma once
// The favorites bid loop without the window: each pass reloads the favorite slots from the labels,
// bids the ticked slots (the bidding window and balance floor checked before every slot) and pauses.
// The window supplies the settings, the clock hour, the slots, the reload and the button states.
#include "bidding/BasicLoop.h"
#include "common/Log.h"
#include "common/Table.h"

#include <QString>
#include <QTime>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace velbrin {

inline constexpr int kLabelPauseFallbackSeconds = 10;

struct LabelLoopEnv {
    // The service page's window and floor; waitSeconds is LabelWaitTimeEdit (the pause between passes).
    std::function<BasicLoopSettings()> settings;
    std::function<QTime()> currentTime;
    std::function<void()> reload;                         // the slots from the labels; raises on failure
    std::function<std::optional<bool>(int slot)> ticked;  // the slot's run check box; none when missing
    std::function<QString(int slot)> caption;             // the slot's tab caption
    std::function<KeywordGrid*(int slot)> table;          // the slot's table, or null
    std::function<void(bool running)> showRunning;        // start button off / stop button on, and back
    std::function<bool()> stopWanted;                     // the run flag is 0
    std::function<void()> endWorker;                      // no pass follows this one
};

// The bid pass over the ten slots; a failure is logged and ends the rest of the slots.
void Label_BidAll(const LabelLoopEnv& env, LogChannel logMode);

// One pass: reload, bid pass, then the pause (or, when a stop is wanted, the end of the worker). The
// closing line and the buttons come in every case; a failed reload escapes after them.
void LabelLoopRunMain(const LabelLoopEnv& env);

// Whether a pass is under way, for those that must not touch the favorite tables meanwhile.
class PassMarker {
  public:
    void begin();
    void end();
    bool underWay() const;
    // Waits until no pass is under way; false after the timeout.
    bool waitEnded(std::chrono::milliseconds timeout) const;

  private:
    mutable std::mutex lock_;
    mutable std::condition_variable ended_;
    bool underWay_ = false;
};

}  // namespace velbrin
