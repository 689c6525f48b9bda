/*
 * Decides whether a file name from the version answer may be used for the program, returning the
 * first reason to refuse it, or an empty text when it passes. Checks for separators, drive or
 * stream marks and control characters run on the raw name. The later checks run on the name as
 * Windows would see it, so variants such as "Launcher.EXE. " or "x.SIG." are still caught.
 */
#include "launcher/ProgramName.h"

#include "launcher/LauncherSettings.h"
#include "launcher/ReleaseRecord.h"
#include "launcher/VersionIni.h"

namespace velbrin::launcher {

namespace {

// Windows ignores trailing dots and blanks and the case of a name: "APP_VER_CONF.INI. " is the INI.
QString Comparable(const QString& name) {
    // Trailing dots and blanks are chopped one at a time, so "a. . " becomes "a".
    QString s = name;
    while (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(' '))) s.chop(1);
    return s.toCaseFolded();
}

}  // namespace

QString RefuseProgramName(const QString& name, const QString& launcherFileName) {
    if (name.isEmpty()) return QStringLiteral("the name is empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("the name is a folder");
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("the name holds a path separator");
        if (c == QLatin1Char(':')) return QStringLiteral("the name holds a drive or stream mark");
        // Code points below 0x20 are the C0 control characters, and 0x7f is DEL.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("the name holds a control character");
    }
    const QString n = Comparable(name);
    // A name made only of dots and blanks, such as "...", becomes empty once trailing characters
    // are chopped.
    if (n.isEmpty()) return QStringLiteral("the name is a folder");
    const QString own[] = {launcherFileName, QString::fromLatin1(kVersionIniName),
                           QString::fromLatin1(kSettingsFileName), QString::fromLatin1(kReleaseRecordName)};
    for (const QString& file : own)
        if (!file.isEmpty() && n == Comparable(file))
            return QStringLiteral("the name is one of the launcher's files");
    // Because `n` is case folded, "PROGRAM.SIG" is refused too.
    if (n.endsWith(QLatin1String(".sig"))) return QStringLiteral("the name is a signature file");
    return {};
}

}  // namespace velbrin::launcher
