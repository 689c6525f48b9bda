#pragma once
// The ad centre's list answers turned into records. Each parser has its own tolerance:
// an ad group stops at its first bad member, a keyword logs a bad member and reads on,
// and the campaign list is taken whole or not at all. Log lines go to channel 0.
#include "api/AdRecords.h"
#include "api/JsonMembers.h"
#include "api/RecordLists.h"

#include <QString>
#include <vector>

namespace velbrin {

// Replaces the list whole when every element reads; an answer that is not JSON is logged and leaves the
// list as it was (result false). Raises RecordParseError for JSON that is not an array of objects, or a
// campaign member that is missing or does not convert (the list stays as it was).
bool ParseCampaigns(const QString& answer, SharedRecords<TCampaignData>& list);
inline bool ParseCampaigns(const QString& answer) {
    return ParseCampaigns(answer, CampaignDataArray);
}

// Empty for an answer that is not JSON; raises RecordParseError for JSON that is not an array of objects.
std::vector<TAdgroupData> ParseAdgroups(const QString& answer);

// Raises RecordParseError("Invalid JSON format. [1]") for an answer that is not JSON (after logging it),
// and for JSON that is not an array of objects.
std::vector<TKeywordRecord> ParseKeywords(const QString& answer);

}  // namespace velbrin
