#pragma once
// The history as CSV for spreadsheets: a header row, one row per record, fields quoted where they hold
// a comma, a quote, a line break or blanks at an end; UTF-8 with a byte-order mark (so that spreadsheet
// programs read the Korean keyword texts as UTF-8) and CR LF line ends.
#include "bidding/BidHistory.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace velbrin {

QString CsvField(const QString& text);
QByteArray HistoryCsv(const std::vector<BidHistoryRecord>& records);
// Writes the file whole (the program's file-writing helper); raises FileError.
void WriteHistoryCsv(const QString& path, const std::vector<BidHistoryRecord>& records);

}  // namespace velbrin
