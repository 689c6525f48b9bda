#pragma once
// Small text helpers shared by the whole program.
#include <QString>
#include <QStringList>
#include <array>

namespace velbrin {

// Host of a URL ("" when the text has no "://"); backslashes count as '/'.
QString UrlHost(const QString& url);
// True when the text parses as any JSON value.
bool IsValidJson(const QString& text);
// Splits at each separator; a trailing separator gives no empty part; maxParts 0 means no limit.
QStringList SplitText(const QString& separator, const QString& text, int maxParts = 0);
// Keeps '0'-'9' ("0" when nothing is left).
QString DigitsOnly(const QString& text);
// Keeps '0'-'9', '-' and '.' ("0" when nothing is left).
QString NumberChars(const QString& text);

// Column of the keyword table that holds the bid estimate of rank r (entry r-1).
inline constexpr std::array<const char*, 15> RankColumnMap = {"21", "22", "23", "24", "25", "26", "27", "28",
                                                             "29", "30", "31", "32", "33", "34", "35"};
// Keyword-table columns written, in this order, into one record of a keyword option file.
inline constexpr std::array<int, 12> OptionColumns = {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 40, 0};

}  // namespace velbrin
