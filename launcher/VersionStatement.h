#pragma once
// The vendor's signed version statement, published at the version answer's address + ".sig": it says
// which release is current until when, so that an answer over plain http can neither announce an older
// release nor keep users on one past the statement's expiry. Its text:
//   "Velbrin5 version answer\nversion: VERSION\nfile: FILE NAME\nexpires: YYYY-MM-DDTHH:MM:SSZ\n"
//   "signature: BASE64 OF THE ED25519 SIGNATURE OVER THE FOUR LINES ABOVE\n"
#include "launcher/ReleaseSignature.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace velbrin::launcher {

inline constexpr qint64 kMaxStatementBytes = 4096;

struct VersionStatement {
    QString version;
    QString fileName;
    QDateTime expires;
};

// The statement's signed lines.
QByteArray VersionStatementText(const QString& version, const QString& fileName, const QDateTime& expires);

// The statement of `bytes` when it is signed by `key`, names `version` and `fileName` and has not
// expired at `now`; false with the reason in *why.
bool CheckVersionStatement(const ReleaseKey& key, const QByteArray& bytes, const QString& version,
                           const QString& fileName, const QDateTime& now, QString* why);

}  // namespace velbrin::launcher
