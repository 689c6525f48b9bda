#pragma once
// Small text helpers shared by the whole program.
#include <QString>
#include <QStringList>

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

}  // namespace velbrin
