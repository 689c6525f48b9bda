#pragma once
// The release in place beside the launcher and its kept signatures, "FILE NAME.sig" next to the program:
// entries of the vendor's 64 signature bytes, the version text and a line feed. Usually one entry; while
// a new release replaces the program the file holds the new entry and the old one, so that whichever
// program a failure leaves in place still has its signature (the pair is never a mix).
#include "launcher/ReleaseSignature.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace velbrin::launcher {

struct SignedVersion {
    QByteArray signature;  // kSignatureSize bytes
    QString version;
};

QString KeptSignaturesPath(const QString& programPath);
// The entries of the kept file; those that cannot be read are left out.
std::vector<SignedVersion> ReadKeptSignatures(const QString& programPath);
QByteArray EncodeKeptSignatures(const std::vector<SignedVersion>& entries);
// Replaces the kept file in one step (written beside it, then renamed); false with the reason, which
// names a full disk as such.
bool WriteKeptSignatures(const QString& programPath, const std::vector<SignedVersion>& entries,
                         QString* error);

// The version of the program at programPath: the entry whose signature verifies it as that release;
// none (with the reason) when there is no program or none verifies.
std::optional<QString> InstalledVersion(const ReleaseKey& key, const QString& programPath, QString* why);
// The kept entry that verifies the program at programPath (the one to keep whatever else goes).
std::optional<SignedVersion> InstalledEntry(const ReleaseKey& key, const QString& programPath, QString* why);

// A failed write's reason, a full disk named as such.
QString WriteFailure(const QString& path, const QString& errorText, bool diskFull);

}  // namespace velbrin::launcher
