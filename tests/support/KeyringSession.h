#pragma once
// What a test does to the desktop's keyring behind the program's back (tests/support/with-keyring runs the
// suite with one): the user or another program deleting the program's entry, or the keyring locked.
#include "keyring/KeyringVault.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace velbrin::testing {

// Runs a command of the keyring's tools; true when it ended with status 0.
inline bool RunKeyringTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The entry of the key of `keyFolder`, found by its attributes as any Secret Service client finds it.
inline bool KeyringHasEntry(const QString& keyFolder) {
    return RunKeyringTool(
        QStringLiteral("secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("user"), keyring::KeyringVault::EntryName(keyFolder),
         QStringLiteral("server"), keyring::KeyringVault::ServiceName()});
}

inline bool DeleteKeyringEntry(const QString& keyFolder) {
    return RunKeyringTool(
        QStringLiteral("secret-tool"),
        {QStringLiteral("clear"), QStringLiteral("user"), keyring::KeyringVault::EntryName(keyFolder),
         QStringLiteral("server"), keyring::KeyringVault::ServiceName()});
}

// Locks the login collection; without a display nobody can unlock it again in this session.
inline bool LockKeyring() {
    return RunKeyringTool(
        QStringLiteral("dbus-send"),
        {QStringLiteral("--session"), QStringLiteral("--print-reply"),
         QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
         QStringLiteral("org.freedesktop.Secret.Service.Lock"),
         QStringLiteral("array:objpath:/org/freedesktop/secrets/collection/login")});
}

}  // namespace velbrin::testing
