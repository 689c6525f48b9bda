#pragma once
// The account's labels and the keywords of one label, as the ad centre sends them, and the two lists
// that hold them for the whole run. Field names are the JSON member names.
#include "api/RecordLists.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

namespace velbrin {

struct TMyRecord {
    QString nccLabelId;
    std::int32_t customerId = 0;
    QString name;
    QString color;
    QDateTime regTm;  // UTC; null when the answer has none
    QDateTime editTm;
};

struct TMyKeywordRecord {
    QString nccKeywordId;
    QString keyword;
    std::int32_t customerId = 0;
    QString nccAdgroupId;
    QString nccCampaignId;
    bool userLock = false;
    QString inspectStatus;
    std::int32_t bidAmt = 0;
    bool useGroupBidAmt = false;
    bool delFlag = false;
    QDateTime regTm;  // UTC; null when the answer has none
    QDateTime editTm;
    QString status;
    QString statusReason;
    std::int32_t qiGrade = 0;  // "qiGrade" of "nccQi"
    QString nccLabelId;        // empty when the answer has none
};

// The label list: position n is favorite slot n. Never sorted.
inline SharedRecords<TMyRecord> LabelList;
// The keywords of the label filled last, in the answer's order.
inline SharedRecords<TMyKeywordRecord> LabelKeywordList;

// Clears the label list, then reads one record per element of the answer's array. Raises
// RecordParseError ("Invalid JSON format.", a member's error) and leaves the list empty.
void ParseLabels(const QString& answer);
// Clears the label keyword list, then reads one record per element. On an error the list keeps the
// records read before it, and the error is raised.
void ParseLabelKeywords(const QString& answer);
// The records of a label keyword answer, leaving the list alone; raises as ParseLabelKeywords does.
std::vector<TMyKeywordRecord> ReadLabelKeywords(const QString& answer);

// The date-time in the user's locale format, or "N/A" for the empty date.
QString DateTextOrNA(const QDateTime& time);

}  // namespace velbrin
