/*
 * Converts tables to and from a comma-separated UTF-16 text. Encoding quotes and escapes each
 * cell, joins the cells of a row and adds a little-endian byte-order mark. Decoding walks the code
 * units with a quote counter and hands finished cells to RowBuilder, which groups them into rows.
 * The file functions wrap these with the atomic writer and a plain read.
 */
#include "session/GridTextFile.h"

#include "common/FileWrite.h"

#include <QFile>

namespace velbrin {

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kComma = u',';
constexpr char16_t kBar = u'|';
constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';

// Writes each UTF-16 code unit low byte first; surrogate pairs pass through as two units.
QByteArray Utf16Le(const QString& text) {
    QByteArray out;
    out.reserve(text.size() * 2);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        out.append(static_cast<char>(u & 0xFF));
        out.append(static_cast<char>(u >> 8));
    }
    return out;
}

// Collects cells and rows as the reader meets cell ends.
struct RowBuilder {
    GridRows rows;
    bool newRowPending = true;

    // The first cell after a line end opens a new row, so a row starts only when a cell arrives.
    void endCell(QString& cell, bool atLineEnd) {
        if (newRowPending || rows.empty()) {
            rows.emplace_back();
            newRowPending = false;
        }
        rows.back().append(cell);
        cell.clear();
        if (atLineEnd) newRowPending = true;
    }
};

}  // namespace

// For example, "a,b" becomes "\"a,b\"", and say "hi" becomes "\"say \"\"hi\"\"\"". A CR LF in a
// cell is written as one '|'.
QString EncodeGridCell(const QString& text) {
    QString out;
    out.reserve(text.size() + 2);
    for (QChar c : text) {
        switch (c.unicode()) {
            case kQuote:
                out += QStringLiteral("\"\"");
                break;
            case kCr:
                out += QLatin1Char('|');
                break;
            case kLf:
                break;
            default:
                out += c;
        }
    }
    if (text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')))
        out = QLatin1Char('"') + out + QLatin1Char('"');
    return out;
}

QByteArray EncodeGridText(const GridRows& rows, int columnCount) {
    QString text;
    for (const QStringList& row : rows) {
        for (int col = 0; col < columnCount; ++col) {
            if (col > 0) text += QLatin1Char(',');
            // value() gives "" for a missing cell, so short rows are padded to columnCount.
            text += EncodeGridCell(row.value(col));
        }
        text += QStringLiteral("\r\n");
    }
    return QByteArray("\xFF\xFE", 2) + Utf16Le(text);
}

GridRows DecodeGridText(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    bool bigEndian = false;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        pos = 2;
    } else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
        pos = 2;
        bigEndian = true;
    }

    RowBuilder builder;
    QString cell;
    int quotes = 0;
    // The pos + 1 < size test drops an odd last byte.
    for (; pos + 1 < size; pos += 2) {
        const char16_t c = bigEndian ? static_cast<char16_t>((data[pos] << 8) | data[pos + 1])
                                     : static_cast<char16_t>(data[pos] | (data[pos + 1] << 8));
        switch (c) {
            case kComma:
                // An odd count means an opening quote is still unclosed, so the comma belongs to
                // the cell.
                if (quotes % 2 == 1) {
                    cell += QLatin1Char(',');
                } else {
                    quotes = 0;
                    builder.endCell(cell, false);
                }
                break;
            case kBar:
                // A '|' stands for the line break written as CR.
                cell += QStringLiteral("\r\n");
                break;
            case kQuote:
                ++quotes;
                // For a cell written as "a""b": the first quote opens, the third adds '"' after
                // 'a', and the rest add nothing. The result is a"b. quotes == 3 catches a cell
                // that starts with '"', where the cell is still empty.
                if (quotes % 2 == 1 && (!cell.isEmpty() || quotes == 3)) cell += QLatin1Char('"');
                break;
            case kCr:
                break;
            case kLf:
                quotes = 0;
                builder.endCell(cell, true);
                break;
            default:
                cell += QChar(c);
        }
    }
    // A last line without CR LF: its last cell ends with the file, in the row that line began.
    if (!cell.isEmpty()) builder.endCell(cell, true);
    return std::move(builder.rows);
}

void SaveGridTextFile(const Table& table, const QString& path) {
    WriteFileAtomically(path, EncodeGridText(table.rows(), table.columnCount()));
}

bool ReadGridTextFile(const QString& path, GridRows& rows) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    rows = DecodeGridText(file.readAll());
    // A read error after a successful open still reports false, though rows may already hold the
    // decoded part.
    return file.error() == QFileDevice::NoError;
}

bool LoadGridTextFile(Table& table, const QString& path) {
    GridRows rows;
    const bool ok = ReadGridTextFile(path, rows);
    // The hold covers clearing and refilling, so an unreadable file leaves the table empty.
    auto hold = table.hold();
    table.clear();
    if (!ok) return false;
    for (const QStringList& row : rows) table.addRow(row);
    return true;
}

}  // namespace velbrin
