#pragma once
// The text layout whole tables are saved in (account list, group lists): UTF-16LE with a byte-order
// mark, one line per row ending in CR LF, cells separated by ','. A cell holding ',' or '"' is enclosed
// in '"' with every '"' doubled; a CR is written as '|' and an LF is dropped.
#include "common/Table.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace velbrin {

using GridRows = std::vector<QStringList>;

// The encoded form of one cell.
QString EncodeGridCell(const QString& text);
// The file's bytes for the rows; every row is written with exactly columnCount cells.
QByteArray EncodeGridText(const GridRows& rows, int columnCount);
// Reads any bytes: FF FE or FE FF choose the byte order, anything else is little-endian from the first
// byte; an odd last byte is dropped. A blank line gives a row with one empty cell; a final line without
// CR LF is still read. Never fails.
GridRows DecodeGridText(const QByteArray& bytes);

// Saves the whole table through the atomic writer; raises FileError (the old file is then untouched).
void SaveGridTextFile(const Table& table, const QString& path);
// Replaces the table's rows with the file's; false (and an empty table) when the file cannot be read.
bool LoadGridTextFile(Table& table, const QString& path);
// The rows of a file, or false when it cannot be read.
bool ReadGridTextFile(const QString& path, GridRows& rows);

}  // namespace velbrin
