/*
 * Builds and checks the vendor's signed version statement. VersionStatementText writes the four
 * signed lines. CheckVersionStatement demands that exact shape plus a signature line and verifies
 * the signature over the bytes those lines occupy. Only then does it compare the stated version,
 * file name and expiry with the caller's. Each refusal leaves its reason in *why and returns
 * false.
 */
#include "launcher/VersionStatement.h"

#include "common/OutsideText.h"

#include <QList>
#include <optional>

namespace velbrin::launcher {

namespace {

const QByteArray kHeading("Velbrin5 version answer");

// The value of "NAME: value" when the line is that, else nothing.
std::optional<QByteArray> Field(const QByteArray& line, const char* name) {
    // For "file" the prefix is "file: ", so "file: app.exe" gives "app.exe" while "files: app.exe"
    // gives nothing.
    const QByteArray prefix = QByteArray(name) + ": ";
    if (!line.startsWith(prefix)) return std::nullopt;
    return line.mid(prefix.size());
}

}  // namespace

QByteArray VersionStatementText(const QString& version, const QString& fileName, const QDateTime& expires) {
    // The expiry is written in UTC ISO form, the same form the check parses back with Qt::ISODate.
    return kHeading + "\nversion: " + version.toUtf8() + "\nfile: " + fileName.toUtf8() +
           "\nexpires: " + expires.toUTC().toString(Qt::ISODate).toUtf8() + "\n";
}

bool CheckVersionStatement(const ReleaseKey& key, const QByteArray& bytes, const QString& version,
                           const QString& fileName, const QDateTime& now, QString* why) {
    // A well-formed statement ends in a line feed, so splitting yields six parts with an empty
    // last one.
    const QList<QByteArray> lines = bytes.split('\n');
    // Five lines and the final line feed: nothing before, between or after them.
    if (lines.size() != 6 || !lines[5].isEmpty() || lines[0] != kHeading) {
        *why = QStringLiteral("the version statement is not in its form");
        return false;
    }
    const auto statedVersion = Field(lines[1], "version");
    const auto statedFile = Field(lines[2], "file");
    const auto statedExpiry = Field(lines[3], "expires");
    const auto signature = Field(lines[4], "signature");
    if (!statedVersion || !statedFile || !statedExpiry || !signature) {
        *why = QStringLiteral("the version statement is not in its form");
        return false;
    }
    // The form checks above guarantee the separator exists. The +1 keeps the line feed that ends
    // the expiry line, so the signed part matches VersionStatementText byte for byte.
    const QByteArray signedPart = bytes.left(bytes.indexOf("\nsignature: ") + 1);
    // Any character outside base64 aborts decoding, and the failed result tests false, so a
    // malformed signature is refused like a wrong one.
    const auto decoded = QByteArray::fromBase64Encoding(*signature, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || !key.verifies(signedPart.constData(), signedPart.size(), *decoded)) {
        *why = QStringLiteral("the version statement is not signed with the release key");
        return false;
    }
    const QDateTime expires = QDateTime::fromString(QString::fromUtf8(*statedExpiry), Qt::ISODate);
    if (!expires.isValid()) {
        *why = QStringLiteral("the version statement has no valid expiry");
        return false;
    }
    // These fields are compared only after the signature holds. A mismatch quotes the stated pair,
    // passed through OutsideText.
    if (QString::fromUtf8(*statedVersion) != version || QString::fromUtf8(*statedFile) != fileName) {
        *why = QStringLiteral("the version statement names another release: ") +
               OutsideText(QString::fromUtf8(*statedVersion + ' ' + *statedFile), 200);
        return false;
    }
    // An expiry equal to now already counts as expired.
    if (expires <= now) {
        *why = QStringLiteral("the version statement expired at ") + expires.toUTC().toString(Qt::ISODate);
        return false;
    }
    return true;
}

}  // namespace velbrin::launcher
