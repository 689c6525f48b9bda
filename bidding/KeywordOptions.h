#pragma once
// Per-keyword options (tick, target rank, bid limits, device, step, region) kept in one file per account
// and ad group or label: one line of records "f0^f1^...^f11||", the fields being the keyword table's
// OptionColumns of each row.
#include "common/Log.h"
#include "common/Table.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace velbrin {

// The group bid page's default fields, used instead of the file when its "기본값 입찰" box is ticked.
struct MultiGroupDefaults {
    bool enabled = false;                         // Multi_BasicCheckBox
    QString targetRank = QStringLiteral("1");     // GroupTargerRank
    QString maxMoney = QStringLiteral("100000");  // MaxMoney
    QString minMoney = QStringLiteral("70");      // MinMoney
    QString addSubMoney = QStringLiteral("10");   // MultiAddSubMoney
    QString pcMobile;                             // PCMobileSelect text
};

// Writes the options of the file into the rows whose KeywordId matches, with defaults and limits applied.
// True when the records were processed to the end. Log lines go to logMode; the defaults only count
// on the group bid page's channel (1).
bool LoadKeywordOptions(const QString& dataFolder, const QString& accountId, const QString& key,
                        KeywordGrid& grid, LogChannel logMode, const MultiGroupDefaults& defaults = {});

// A keyword's bid limits as an option file holds them, limited as a load limits them.
struct KeywordLimits {
    QString maxBid, minBid;
};
// The limits of each keyword of an option file's text, by keyword id (its first record); records that
// cannot be read are passed over.
QHash<QString, KeywordLimits> OptionFileLimits(const QString& text);

// The option file's text of the rows: each row's OptionColumns joined by '^', each record ended by "||".
// eachCell, when given, sees every cell written (1-based place in the record, column, text).
QString KeywordOptionsText(
    const std::vector<QStringList>& rows,
    const std::function<void(int place, int column, const QString& cell)>& eachCell = {});

// Saves the option columns of every row; the file is replaced in one step, so a load running at the
// same time reads either the old or the new file. Log lines go to channel 0.
void SaveKeywordOptions(const QString& dataFolder, const KeywordGrid& grid, const QString& accountId,
                        const QString& key);

}  // namespace velbrin
