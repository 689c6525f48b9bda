#pragma once
// The data folder holds login ids, customer numbers, keywords and bids: it and everything the program
// writes in it belong to the user alone (folder 0700, files 0600), and a folder that other users may
// write in is never used, since they could plant or swap its files.
#include <QString>

namespace velbrin {

struct PrivateFolder {
    QString error;      // not empty: the folder cannot be used, and why
    int tightened = 0;  // files and folders in it that others could read until now
};

// Makes the folder (0700) or checks the one there: refused when it belongs to another user or others
// may write in it; otherwise the folder becomes 0700 and every file and folder in it loses the
// permissions of group and others (files of older versions; an executable stays executable).
PrivateFolder SecureDataFolder(const QString& folder);

// The log line for `count` files tightened at start.
QString TightenedFilesLine(int count, const QString& folder);

// A folder of the operating system's own (/usr/bin, /opt, ...), which a root process never takes as
// its data folder.
bool IsSystemFolder(const QString& folder);
// True when the process runs as root.
bool RunningAsRoot();
// True when the executable's folder is the data folder: it is writable (a portable install), and it is
// no folder of the system taken by a root process (root may write in /usr/bin, no place for data).
bool TakesExecutableFolder(const QString& exeFolder);

// Creates the file, empty and 0600, when it does not exist (a database whose journals copy its mode).
void CreatePrivateIfMissing(const QString& path);

}  // namespace velbrin
