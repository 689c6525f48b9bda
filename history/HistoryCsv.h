#pragma once
// The history as CSV for spreadsheets: a header row, one row per record, fields quoted where they hold
// a comma, a quote, a line break or blanks at an end; UTF-8 with a byte-order mark (so that spreadsheet
// programs read the Korean keyword texts as UTF-8) and CR LF line ends. A text cell a spreadsheet would
// take for a formula is written with a leading apostrophe; number cells stay numbers.
#include "bidding/BidHistory.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace velbrin {

QString CsvField(const QString& text);
// A text cell: CsvField, and a text starting with "=", "+", "-", "@", tab or CR neutralised ("'" before
// it, quoted) so that opening the file runs nothing.
QString CsvText(const QString& text);
QByteArray HistoryCsv(const std::vector<BidHistoryRecord>& records);
// Writes the file whole (the program's file-writing helper); raises FileError.
void WriteHistoryCsv(const QString& path, const std::vector<BidHistoryRecord>& records);

}  // namespace velbrin
