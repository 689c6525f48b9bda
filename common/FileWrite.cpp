#include "common/FileWrite.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace velbrin {

void WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);  // temporary file in the same folder, renamed over the target on commit
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()).toStdString());
}

void WriteTextFile(const QString& path, const QString& text) {
    WriteFileAtomically(path, (text + QStringLiteral("\r\n")).toUtf8());
}

QString DecodeText(const QByteArray& bytes) {
    if (auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    QStringDecoder korean("CP949");
    if (korean.isValid()) {
        QString decoded = korean.decode(bytes);
        if (!korean.hasError()) return decoded;
    }
    return text;
}

QString ReadTextFile(const QString& path, bool* ok) {
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok) *ok = opened;
    return opened ? DecodeText(file.readAll()) : QString();
}

}  // namespace velbrin
