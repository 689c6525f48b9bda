#pragma once
// Loading one ad group's keywords into a keyword table, with the on/off state of its campaign and group,
// the group's link and the group's option file. The one-group page and the bid loops reload their
// tables with it; it lives beside the option files because every load applies one.
#include "bidding/KeywordOptions.h"
#include "common/Log.h"
#include "common/Table.h"

#include <QString>

namespace velbrin {

// Where the option file of a load comes from.
struct OptionSource {
    QString dataFolder;
    MultiGroupDefaults defaults;  // only counts on the group bid page's channel (1)
};

// Finds the group in AdgroupDataArray (its name there wins), then loads its keywords. Returns the group id.
// With no group id (none chosen) it asks nothing and empties the table.
QString select_group(const QString& campaignId, const QString& groupId, const QString& groupName,
                     LogChannel logMode, KeywordGrid& table, const OptionSource& options);

// GETs the group's keywords and loads them into the table.
void FetchKeywords(const QString& campaignId, const QString& groupId, const QString& groupName,
                   LogChannel logMode, KeywordGrid& table, const OptionSource& options);

// Reads the campaign's and the group's state, replaces KeywordDataArray and the table's rows with the
// keywords of the answer, and applies the option file. The requests are made before the table is held,
// and the table is held until its options are in, so no reader sees rows without their options.
// Raises (table unchanged) when the keyword answer cannot be read.
void LoadKeywordTable(const QString& campaignId, const QString& groupId, LogChannel logMode,
                      KeywordGrid& table, const QString& keywordAnswer, const OptionSource& options);

}  // namespace velbrin
