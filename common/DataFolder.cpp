/*
 * Decides whether a folder can take the program's files, and where the user's own data folder
 * lies.
 */
#include "common/DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace velbrin {

bool FolderWritable(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    // Tests by actually creating a uniquely named file; the probe is removed when it goes out of
    // scope.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".velbrin-probe-XXXXXX")));
    return probe.open();
}

QString UserDataFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Velbrin5"));
}

}  // namespace velbrin
