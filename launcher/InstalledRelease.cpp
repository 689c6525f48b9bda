/*
 * Reads, writes and checks the kept-signatures file beside the program. Entries are parsed from at
 * most kMaxKeptBytes of the file, each a fixed-size signature followed by version text up to a
 * line feed. InstalledEntry tries each entry against the program with VerifyRelease and returns
 * the first one that verifies.
 */
#include "launcher/InstalledRelease.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velbrin::launcher {

namespace {

constexpr qint64 kMaxKeptBytes = 64 * 1024;

}  // namespace

QString KeptSignaturesPath(const QString& programPath) {
    return programPath + QStringLiteral(".sig");
}

std::vector<SignedVersion> ReadKeptSignatures(const QString& programPath) {
    std::vector<SignedVersion> entries;
    QFile file(KeptSignaturesPath(programPath));
    if (!file.open(QIODevice::ReadOnly)) return entries;
    // Only the first 64 KiB is read; an entry cut off at that bound has no line feed, so the parse
    // ends there.
    const QByteArray bytes = file.read(kMaxKeptBytes);
    qsizetype at = 0;
    // Continues only while at least one byte remains after a full signature.
    while (at + kSignatureSize < bytes.size()) {
        // The search starts after the signature, so a line-feed byte inside the signature is not
        // taken as the entry's end.
        const qsizetype end = bytes.indexOf('\n', at + kSignatureSize);
        if (end < 0) break;
        SignedVersion entry{bytes.mid(at, kSignatureSize),
                            QString::fromUtf8(bytes.mid(at + kSignatureSize, end - at - kSignatureSize))};
        // An entry with an empty version is skipped, and parsing continues after its line feed.
        if (!entry.version.isEmpty()) entries.push_back(std::move(entry));
        at = end + 1;
    }
    return entries;
}

QByteArray EncodeKeptSignatures(const std::vector<SignedVersion>& entries) {
    QByteArray bytes;
    // There is no separator between signature and version; the reader splits them by the
    // signature's fixed size.
    for (const SignedVersion& e : entries) bytes += e.signature + e.version.toUtf8() + '\n';
    return bytes;
}

QString WriteFailure(const QString& path, const QString& errorText, bool diskFull) {
    if (diskFull)
        return QStringLiteral("the disk is full, cannot write ") + path + QStringLiteral(": ") + errorText;
    return QStringLiteral("cannot write ") + path + QStringLiteral(": ") + errorText;
}

bool WriteKeptSignatures(const QString& programPath, const std::vector<SignedVersion>& entries,
                         QString* error) {
    const QString path = KeptSignaturesPath(programPath);
    QSaveFile file(path);
    const QByteArray bytes = EncodeKeptSignatures(entries);
    // QSaveFile replaces the target only on commit, so a failed open, a short write or a failed
    // commit leaves the old file as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
    *error = WriteFailure(path, file.errorString(), file.error() == QFileDevice::ResourceError);
    return false;
}

std::optional<QString> InstalledVersion(const ReleaseKey& key, const QString& programPath, QString* why) {
    const std::optional<SignedVersion> entry = InstalledEntry(key, programPath, why);
    if (!entry) return std::nullopt;
    return entry->version;
}

std::optional<SignedVersion> InstalledEntry(const ReleaseKey& key, const QString& programPath, QString* why) {
    if (!QFileInfo::exists(programPath)) {
        *why = QStringLiteral("no program at ") + programPath;
        return std::nullopt;
    }
    const std::vector<SignedVersion> entries = ReadKeptSignatures(programPath);
    if (entries.empty()) {
        *why = QStringLiteral("no signature beside the program: ") + programPath;
        return std::nullopt;
    }
    // The program is opened once, and the same device is passed to each VerifyRelease call.
    QFile program(programPath);
    if (!program.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read ") + programPath + QStringLiteral(": ") + program.errorString();
        return std::nullopt;
    }
    const QString name = QFileInfo(programPath).fileName();
    // The first entry that verifies wins; when none does, why holds whatever the last
    // VerifyRelease call left in it.
    for (const SignedVersion& e : entries)
        if (VerifyRelease(key, program, e.version, name, e.signature, why)) return e;
    return std::nullopt;
}

}  // namespace velbrin::launcher
