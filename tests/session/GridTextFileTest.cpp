// The table text layout: exact bytes written, and what the reader makes of any bytes.
#include "session/GridTextFile.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <random>

using namespace velbrin;

namespace {

// UTF-16 bytes with the low byte first and no mark, so "a" becomes 61 00.
QByteArray Le(const QString& text) {
    QByteArray out;
    for (QChar c : text) {
        out.append(static_cast<char>(c.unicode() & 0xFF));
        out.append(static_cast<char>(c.unicode() >> 8));
    }
    return out;
}

// The same units with the high byte first, for the big-endian files.
QByteArray Be(const QString& text) {
    QByteArray out;
    for (QChar c : text) {
        out.append(static_cast<char>(c.unicode() >> 8));
        out.append(static_cast<char>(c.unicode() & 0xFF));
    }
    return out;
}

QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Three columns whose third has its `shown` field false; the whole-table test shows that its cells
// are still saved and loaded.
const ColumnSpec kThree[] = {{"A", {}, true, false}, {"B", {}, true, false}, {"C", {}, false, false}};

}  // namespace

TEST(GridTextFile, CellEncodingAndReadBack) {
    struct Case {
        const char* text;
        const char* encoded;
        const char* readBack;
    };
    // A cell with a comma or quote is quoted, with quotes doubled. CR LF and a lone CR are written
    // as '|', and a lone LF is dropped. On reading, every '|' becomes CR LF, so a literal '|'
    // never survives.
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {"", "", ""},
        {"a,b", "\"a,b\"", "a,b"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
        {"\"", "\"\"\"\"", "\""},
        {"\"\"", "\"\"\"\"\"\"", "\"\""},
        {",\",", "\",\"\",\"", ",\","},
        {"line1\r\nline2", "line1|line2", "line1\r\nline2"},
        {"lone\rcr", "lone|cr", "lone\r\ncr"},
        {"lone\nlf", "lonelf", "lonelf"},
        {"bar|kept", "bar|kept", "bar\r\nkept"},
        {"한글 아이디", "한글 아이디", "한글 아이디"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EncodeGridCell(S(c.text)), S(c.encoded));
        // A "next" cell follows each text, so a quoting fault that swallows the following cell
        // also shows up.
        const GridRows rows = DecodeGridText(EncodeGridText({{S(c.text), S("next")}}, 2));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], (QStringList{S(c.readBack), S("next")}));
    }
}

TEST(GridTextFile, WritesUtf16LeWithMarkCommasAndCrLf) {
    // The one-cell row is padded to the three columns given, so it is written as "x,,".
    const GridRows rows = {{S("TRUE"), S("id,1"), S("")}, {S("x")}};
    const QByteArray expected = QByteArray("\xFF\xFE", 2) + Le(S("TRUE,\"id,1\",\r\nx,,\r\n"));
    EXPECT_EQ(EncodeGridText(rows, 3), expected);
    EXPECT_EQ(EncodeGridText({}, 3), QByteArray("\xFF\xFE", 2));  // empty table: the mark alone
}

TEST(GridTextFile, ReadsEveryByteOrderAndLineShape) {
    struct Case {
        const char* name;
        QByteArray bytes;
        GridRows rows;
    };
    const QString text = S("a,b\r\nc,d\r\n");
    // With no mark, the reader assumes little-endian. An unterminated quote keeps commas up to the
    // line end, a blank line gives one empty cell, and a trailing odd byte is ignored.
    const Case cases[] = {
        {"little-endian mark", QByteArray("\xFF\xFE", 2) + Le(text), {{S("a"), S("b")}, {S("c"), S("d")}}},
        {"big-endian mark", QByteArray("\xFE\xFF", 2) + Be(text), {{S("a"), S("b")}, {S("c"), S("d")}}},
        {"no mark: little-endian from the first byte", Le(text), {{S("a"), S("b")}, {S("c"), S("d")}}},
        {"final line without CR LF", Le(S("a,b\r\nc,d")), {{S("a"), S("b")}, {S("c"), S("d")}}},
        {"final one-cell line without CR LF is its own row",
         Le(S("a,b\r\nlast")),
         {{S("a"), S("b")}, {S("last")}}},
        {"bare LF ends a line", Le(S("a\nb\n")), {{S("a")}, {S("b")}}},
        {"blank line: one empty cell", Le(S("a\r\n\r\nb\r\n")), {{S("a")}, {S("")}, {S("b")}}},
        {"unterminated quote keeps commas", Le(S("\"a,b,c")), {{S("a,b,c")}}},
        {"unterminated quote still ends at LF", Le(S("\"a,b\r\nc\r\n")), {{S("a,b")}, {S("c")}}},
        {"odd last byte dropped", Le(S("a,b\r\n")) + QByteArray("\x41", 1), {{S("a"), S("b")}}},
        {"mark alone", QByteArray("\xFF\xFE", 2), {}},
        {"nothing", QByteArray(), {}},
        {"one byte", QByteArray("\xFF", 1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeGridText(c.bytes), c.rows);
    }
}

TEST(GridTextFile, RandomTablesRoundTrip) {
    // Any text without '|', lone CR or lone LF comes back unchanged; CR LF pairs included.
    const QString alphabet = S("ab,\" x한;'\\");
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        // Each seed gives 1 to 6 columns, 0 to 5 rows and cells of 0 to 7 units, where each unit
        // is CR LF one time in nine.
        const int columns = 1 + static_cast<int>(rng() % 6);
        GridRows rows(rng() % 6);
        for (QStringList& row : rows) {
            for (int col = 0; col < columns; ++col) {
                QString cell;
                const int length = static_cast<int>(rng() % 8);
                for (int i = 0; i < length; ++i)
                    cell += rng() % 9 == 0 ? S("\r\n")
                                           : QString(alphabet[static_cast<int>(rng() % alphabet.size())]);
                row << cell;
            }
        }
        SCOPED_TRACE(seed);
        ASSERT_EQ(DecodeGridText(EncodeGridText(rows, columns)), rows);
    }
}

TEST(GridTextFile, SavesAndLoadsWholeTables) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("groups.txt"));
    Table table(kThree);
    table.addRow({S("1"), S("a,\"b\""), S("hidden")});
    table.addRow({S("2")});
    SaveGridTextFile(table, path);

    Table loaded(kThree);
    // The stale row must be replaced by the file's rows, not kept beside them.
    loaded.addRow({S("stale")});
    ASSERT_TRUE(LoadGridTextFile(loaded, path));
    EXPECT_EQ(loaded.rows(), table.rows());

    // A line with more cells than the table has columns is cut to the table; fewer are padded.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written without a mark, so this also checks that a markless file reads as little-endian.
    file.write(Le(S("1,2,3,4\r\nonly\r\n")));
    file.close();
    ASSERT_TRUE(LoadGridTextFile(loaded, path));
    EXPECT_EQ(loaded.rows(), (GridRows{{S("1"), S("2"), S("3")}, {S("only"), S(""), S("")}}));

    // A missing file returns false and leaves the table empty, not holding the previous rows.
    EXPECT_FALSE(LoadGridTextFile(loaded, QDir(dir.path()).filePath(QStringLiteral("missing.txt"))));
    EXPECT_EQ(loaded.rowCount(), 0);
}

// Invariants that hold for every input: rows have a cell, and a cell holds CR or LF only as the
// CR LF pair that a '|' stands for, never a '|' itself.
void ExpectWellFormed(const GridRows& rows) {
    // Removing the CR LF pairs first means any CR, LF or '|' that is left breaks the rule.
    for (const QStringList& row : rows) {
        ASSERT_FALSE(row.isEmpty());
        // The cell is taken by value so the removal does not change the rows under test.
        for (QString cell : row) {
            cell.remove(S("\r\n"));
            ASSERT_FALSE(cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('\n')) ||
                         cell.contains(QLatin1Char('|')));
        }
    }
}

TEST(GridTextFile, SeededFuzzNeverBreaksTheReader) {
    // Random bytes, and valid files with bytes flipped, units inserted and tails cut.
    const char16_t units[] = {u',', u'"', u'|', u'\r', u'\n', u'a', u'\0', 0xFEFF, 0xFFFE, 0xD800, 0xDC00};
    for (unsigned seed = 1; seed <= 20000; ++seed) {
        std::mt19937 rng(seed);
        QByteArray bytes;
        // Even seeds use up to 63 random bytes; odd seeds damage a valid three-column file.
        if (seed % 2 == 0) {
            bytes.resize(static_cast<qsizetype>(rng() % 64));
            for (char& b : bytes) b = static_cast<char>(rng());
        } else {
            GridRows rows(1 + rng() % 3, QStringList{S("a,b"), S("\"q\""), S("x\r\ny")});
            bytes = EncodeGridText(rows, 3);
            const int edits = 1 + static_cast<int>(rng() % 6);
            for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                // The edit position is taken within the current length, which shrinks after
                // truncation or removal.
                const qsizetype at = static_cast<qsizetype>(rng() % static_cast<unsigned>(bytes.size()));
                switch (rng() % 4) {
                    case 0:
                        bytes[at] = static_cast<char>(rng());
                        break;
                    case 1: {
                        const char16_t u = units[rng() % std::size(units)];
                        bytes.insert(at, QByteArray{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)});
                        break;
                    }
                    case 2:
                        // Cutting at 0 empties the bytes, and the loop condition then stops
                        // further edits.
                        bytes.truncate(at);
                        break;
                    default:
                        bytes.remove(at, 1);  // shifts every later unit by one byte
                }
            }
        }
        SCOPED_TRACE(seed);
        const GridRows rows = DecodeGridText(bytes);
        ExpectWellFormed(rows);
        ASSERT_EQ(DecodeGridText(bytes), rows);  // the same bytes always read the same
        // What was read survives a save and a second read (rows padded to the widest).
        int columns = 0;
        // Rows are re-saved at the widest row's width. value(c) gives an empty string past a row's
        // end, so padding is not counted as a change.
        for (const QStringList& row : rows) columns = std::max(columns, static_cast<int>(row.size()));
        const GridRows again = DecodeGridText(EncodeGridText(rows, columns));
        ASSERT_EQ(again.size(), rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < columns; ++c) ASSERT_EQ(again[r].value(c), rows[r].value(c));
        // Stops at the first fatal failure so one bad reader does not report thousands of seeds.
        if (HasFatalFailure()) return;
    }
}
