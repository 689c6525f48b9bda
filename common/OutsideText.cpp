/*
 * Walks the text one UTF-16 unit at a time, turns each unit into its escaped form, and appends
 * whole pieces until the next one would pass the bound.
 */
#include "common/OutsideText.h"

namespace velbrin {

namespace {

QString Escaped(QChar c) {
    switch (c.unicode()) {
        case '\n':
            return QStringLiteral("\\n");
        case '\r':
            return QStringLiteral("\\r");
        case '\t':
            return QStringLiteral("\\t");
        default:
            break;
    }
    const char16_t u = c.unicode();
    if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
        return QStringLiteral("\\u%1").arg(static_cast<int>(u), 4, 16, QLatin1Char('0'));
    return QString(c);
}

}  // namespace

QString OutsideText(const QString& text, qsizetype maxChars) {
    QString out;
    out.reserve(qMin(text.size(), maxChars));
    for (const QChar c : text) {
        const QString piece = Escaped(c);
        // An escape is kept or dropped whole. With maxChars 5, "ab\ncd" takes a, b, the
        // two-character \n (size 4) and c (size 5); d would make 6, so the result is ab\nc.
        if (out.size() + piece.size() > maxChars) {
            if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);  // no half of a character
            break;
        }
        out += piece;
    }
    return out;
}

}  // namespace velbrin
