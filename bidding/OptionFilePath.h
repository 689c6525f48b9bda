#pragma once
// Where a keyword option file lives: <data folder>/CONF/<account id>_<group or label id>.txt.
// The ids come from outside (the account list, the ad centre), so a part that could leave the CONF
// folder or name a device is percent-encoded; ordinary ids keep their plain names.
#include <QString>

namespace velbrin {

// "CONF" inside the data folder.
QString OptionFolder(const QString& dataFolder);
// The part as it is when it is safe; otherwise its unsafe characters as %XX (UTF-8 bytes), reversibly.
QString OptionFileNamePart(const QString& part);
QString OptionFilePath(const QString& dataFolder, const QString& accountId, const QString& key);

}  // namespace velbrin
