#pragma once
// The multi-group bid loop without the window: sweeps over the bid-group list, each group's keywords
// loaded into the working table and passed, with the one-group loop's bidding window and balance floor
// checked before every group. The window supplies the settings, the clock hour, the option source and
// the button states.
#include "bidding/BasicLoop.h"
#include "bidding/GroupKeywords.h"
#include "common/Log.h"
#include "common/Table.h"

#include <QString>
#include <QTime>
#include <functional>
#include <optional>

namespace velbrin {

struct GroupLoopEnv {
    // The service page's window and floor; waitSeconds is BidWaitTimeSec (the wait after each group).
    std::function<BasicLoopSettings()> settings;
    std::function<QTime()> currentTime;
    std::function<OptionSource()> options;          // option files and the page's defaults
    std::function<void(bool running)> showRunning;  // start button off / stop button on, and back
    std::function<bool()> stopRequested;
};

inline constexpr int kEmptyListIdleMs = 1000;

// One row of the bid-group list, read in one step.
struct GroupRow {
    QString campaignName, campaignId, groupName, groupId;
};
// The row, or none when it no longer exists.
std::optional<GroupRow> ReadGroupRow(const GroupTable& list, int row);

// Logs the group and loads its keywords (with its option file, or the page's defaults) into the table.
void select_group_multi(const QString& campaignId, const QString& campaignName, const QString& groupId,
                        const QString& groupName, LogChannel logMode, KeywordGrid& table,
                        const OptionSource& options);

struct SweepResult {
    int passed = 0;  // groups loaded and passed
    int held = 0;    // groups left out after a wait (outside the bidding hours, under the balance floor)
};
// One sweep over the rows the list holds at its start. Ends early when a row is gone or on shutdown.
// Failures of a load escape.
SweepResult MultiBidSweep(GroupTable& list, KeywordGrid& work, const GroupLoopEnv& env);
// Sweeps until a stop is requested (the sweep under way completes); a sweep that neither passed nor
// held a group (an empty list, rows without ids) is followed by an idle second, so sweeps never run
// back to back without a pause. At the end, also when a failure escapes, logs the "Done" line and gives
// the buttons back.
void MultiBid(GroupTable& list, KeywordGrid& work, const GroupLoopEnv& env);

}  // namespace velbrin
