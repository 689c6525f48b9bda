/*
 * Keeps the installed version as the key "conf/ver" of an INI file through QSettings, and logs
 * each value loaded or saved on the main channel.
 */
#include "launcher/VersionIni.h"

#include "common/Log.h"

#include <QSettings>

namespace velbrin::launcher {

QString LoadVersionFromIni(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    const QString version = ini.value(QStringLiteral("conf/ver")).toString();
    logw(QStringLiteral("Loaded version: ") + version, LogChannel::Main);
    return version;
}

bool SaveVersionToIni(const QString& version, const QString& iniPath) {
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setValue(QStringLiteral("conf/ver"), version);
    // sync() writes the file at once, so status() tells whether it could be written before success
    // is reported.
    ini.sync();
    if (ini.status() != QSettings::NoError) {
        logw(QStringLiteral("Error: cannot write ") + iniPath, LogChannel::Main);
        return false;
    }
    logw(QStringLiteral("Saved new version: ") + version, LogChannel::Main);
    return true;
}

}  // namespace velbrin::launcher
