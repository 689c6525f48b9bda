#pragma once
// The file name the version answer gives for the program must name a file of the launcher's own
// folder, and not one of the launcher's own files.
#include <QString>

namespace velbrin::launcher {

// Why `name` cannot be the program's file name, or an empty text when it can. `launcherFileName` is
// the launcher's own executable, which is never replaced.
QString RefuseProgramName(const QString& name, const QString& launcherFileName);

}  // namespace velbrin::launcher
