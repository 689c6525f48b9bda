#pragma once
// The one-group bid loop without the window: the settings it reads every cycle, the bidding window, the
// balance floor, the reload, the pass and the wait after it. The window supplies the settings (from its
// control models), the clock hour, the reload and the button states.
#include "common/Log.h"
#include "common/Table.h"

#include <QString>
#include <QTime>
#include <functional>

namespace velbrin {

// The controls the loop reads at every cycle, as texts the way the user typed them.
struct BasicLoopSettings {
    bool runTimeChecked = false;                     // RunTimeCheckBox
    QString runStartTime = QStringLiteral("1");      // RunStartTime
    QString runEndTime = QStringLiteral("24");       // RunEndTime
    QString bizMoneyFloor = QStringLiteral("-100");  // BizMoneyCheckVal
    QString waitSeconds = QStringLiteral("10");      // BasciWaitTimeEdit
};

struct BasicLoopEnv {
    std::function<BasicLoopSettings()> settings;
    std::function<QTime()> currentTime;             // local time of day
    std::function<void()> reload;                   // fills the table with the chosen group
    std::function<void(bool running)> showRunning;  // start button off / stop button on, and back
    std::function<bool()> stopRequested;
};

inline constexpr int kOutsideHoursWaitMs = 10000;
inline constexpr int kBelowFloorWaitMs = 30000;

enum class BasicCycle { OutsideHours, BelowFloor, Bid };

// The loop that checks: its log channel, its waits' name and the prefix of a setting's failure line.
struct LoopChecks {
    LogChannel logMode;
    QString waitName;
    QString failurePrefix;
};
// The bidding window, then the balance floor, each on its own: outside the hours the loop waits 10 s,
// under the floor 30 s (both logged); a setting that is no number is logged and its check passes.
BasicCycle CheckHoursAndFloor(const BasicLoopSettings& settings, const std::function<QTime()>& currentTime,
                              const LoopChecks& loop);

// A setting's whole number, read through NumberChars; raises "'text' is not a valid integer value".
int SettingNumber(const QString& text);
// start <= hour <= end; raises for a setting that is not a whole number.
bool InBiddingWindow(const BasicLoopSettings& settings, int hour);

// One cycle: checks, reload, pass over the table, wait. Failures of the reload escape.
BasicCycle BasicBidCycle(KeywordGrid& table, const BasicLoopEnv& env);
// Cycles until a stop is requested. At the end, also when a failure escapes, logs the "Done" line and
// gives the buttons back.
void BasicBid(KeywordGrid& table, const BasicLoopEnv& env);

}  // namespace velbrin
