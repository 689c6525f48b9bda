#pragma once
// Switches keywords off (paused by the user) or on again, one request per keyword with up to four
// attempts, through the ad-management API.
#include "common/Log.h"
#include "common/Table.h"

#include <QString>
#include <map>
#include <vector>

namespace velbrin {

// The cells of one row the switch sends, read together from one snapshot of the table.
struct SwitchRow {
    QString keywordId, keyword, adgroupId, campaignId, bidAmt;
};

SwitchRow SwitchRowOf(const QStringList& cells);
std::vector<SwitchRow> SwitchRowsOf(const KeywordGrid& table);

struct SwitchOutcome {
    std::vector<SwitchRow> switched;    // the answer confirmed the keyword and its new state
    std::vector<SwitchRow> failed;      // sent, but no answer confirmed it in four attempts
    std::vector<SwitchRow> unsent;      // not sent: its cells cannot make a request
    std::vector<SwitchRow> gone;        // the ad centre no longer has the keyword (404)
    std::map<QString, QString> editTm;  // keyword id -> "editTm" of the answer that confirmed it
    int failures() const { return static_cast<int>(failed.size() + unsent.size() + gone.size()); }
    // Every row switched; false for no row at all.
    bool ok() const { return failures() == 0 && !switched.empty(); }
};

// True for "OFF"; any other switch text means on.
bool SwitchesOff(const QString& onOff);

// Switches the rows in order, each logged on logMode, then logs how many failed.
SwitchOutcome SwitchKeywords(const std::vector<SwitchRow>& rows, const QString& onOff, LogChannel logMode);

// The whole table, from one snapshot; true only when every row was switched.
bool GridKeyOnOff(const KeywordGrid& table, const QString& onOff, LogChannel logMode);

}  // namespace velbrin
