#pragma once
// The one value the launcher keeps: the version of the program it last installed, as "ver" of the
// section "conf" in "app_ver_conf.ini" beside it.
#include <QString>

namespace velbrin::launcher {

inline constexpr char kVersionIniName[] = "app_ver_conf.ini";

// "ver" of "conf" (empty when absent); logs "Loaded version: " and it.
QString LoadVersionFromIni(const QString& iniPath);
// Writes "ver" of "conf"; logs "Saved new version: " and it. False when the file cannot be written.
bool SaveVersionToIni(const QString& version, const QString& iniPath);

}  // namespace velbrin::launcher
