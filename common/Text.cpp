/*
 * Implements the shared text helpers. Hosts are cut out of URLs, JSON validity is checked with
 * nlohmann::json::accept, text is split on a separator with an optional part cap, and digit or
 * number characters are filtered with "0" as the fallback.
 */
#include "common/Text.h"

#include <nlohmann/json.hpp>

namespace velbrin {

QString UrlHost(const QString& url) {
    QString text = url;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype scheme = text.indexOf(QLatin1String("://"));
    if (scheme < 0) return {};
    QString rest = text.mid(scheme + 3);
    rest = rest.left(rest.indexOf(QLatin1Char('?')) < 0 ? rest.size() : rest.indexOf(QLatin1Char('?')));
    rest = rest.left(rest.indexOf(QLatin1Char('/')) < 0 ? rest.size() : rest.indexOf(QLatin1Char('/')));
    const qsizetype at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) rest = rest.mid(at + 1);
    const qsizetype open = rest.indexOf(QLatin1Char('['));
    const qsizetype close = rest.indexOf(QLatin1Char(']'), open + 1);
    // A bracketed host is returned without its brackets, so the colons inside it are never taken
    // for a port; otherwise everything from the first colon on is dropped.
    if (open >= 0 && close > open) return rest.mid(open + 1, close - open - 1);
    const qsizetype colon = rest.indexOf(QLatin1Char(':'));
    return colon < 0 ? rest : rest.left(colon);
}

bool IsValidJson(const QString& text) {
    return nlohmann::json::accept(text.toUtf8().toStdString());
}

QStringList SplitText(const QString& separator, const QString& text, int maxParts) {
    // Walks by index: cutting the rest off after every part would copy the text once per part.
    QStringList parts;
    qsizetype from = 0;
    while (from < text.size()) {
        // An empty separator counts as not found, so the whole text becomes one part.
        const qsizetype at = separator.isEmpty() ? -1 : text.indexOf(separator, from);
        // Once maxParts - 1 parts exist, the rest goes whole into the last one: maxParts 2 on
        // "a,b,c" gives "a" and "b,c". An empty text gives an empty list.
        if (at < 0 || (maxParts != 0 && parts.size() + 1 >= maxParts)) {
            parts.append(text.mid(from));
            break;
        }
        parts.append(text.mid(from, at - from));
        from = at + separator.size();
    }
    return parts;
}

namespace {
QString KeepChars(const QString& text, bool numberChars) {
    QString out;
    for (QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            (numberChars && (c == QLatin1Char('-') || c == QLatin1Char('.'))))
            out.append(c);
    }
    // Kept characters stay wherever they occur, so "a1-b2" with number characters gives "1-2".
    return out.isEmpty() ? QStringLiteral("0") : out;
}
}  // namespace

QString DigitsOnly(const QString& text) {
    return KeepChars(text, false);
}
QString NumberChars(const QString& text) {
    return KeepChars(text, true);
}

}  // namespace velbrin
