#include "bidding/OptionFilePath.h"

#include <QDir>

namespace velbrin {

namespace {

// Separators, drive and stream colons, the names Windows refuses, control characters and '%' itself
// (so the encoding can be undone).
bool Unsafe(QChar c) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    switch (c.unicode()) {
        case '/':
        case '\\':
        case ':':
        case '%':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return false;
    }
}

void AppendEncoded(QString& out, const QString& chars) {
    for (char byte : chars.toUtf8())
        out += QLatin1Char('%') + QString::number(static_cast<unsigned char>(byte), 16)
                                      .toUpper()
                                      .rightJustified(2, QLatin1Char('0'));
}

}  // namespace

QString OptionFolder(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("CONF"));
}

QString OptionFileNamePart(const QString& part) {
    // "." and ".." name folders, not files: keep such a part from reading as one.
    if (!part.isEmpty() && part.count(QLatin1Char('.')) == part.size()) {
        QString out;
        AppendEncoded(out, part);
        return out;
    }
    QString out;
    out.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part[i];
        if (c.isHighSurrogate() && i + 1 < part.size() && part[i + 1].isLowSurrogate()) {
            out += c;
            out += part[++i];
        } else if (c.isSurrogate()) {
            AppendEncoded(out, QString(QChar::ReplacementCharacter));  // a lone half has no file-name form
        } else if (Unsafe(c)) {
            AppendEncoded(out, QString(c));
        } else {
            out += c;
        }
    }
    return out;
}

QString OptionFilePath(const QString& dataFolder, const QString& accountId, const QString& key) {
    return OptionFolder(dataFolder) + QLatin1Char('/') + OptionFileNamePart(accountId) + QLatin1Char('_') +
           OptionFileNamePart(key) + QStringLiteral(".txt");
}

}  // namespace velbrin
