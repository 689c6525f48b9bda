#pragma once
// Where a program of the project keeps its files: its own folder when it may write there (a portable
// install), otherwise the user's data folder (an installed program in /usr/bin).
#include <QString>

namespace velbrin {

// The user's data folder for this program (XDG data home + "/Velbrin5").
QString UserDataFolder();
// True when the folder exists and a file can be created in it.
bool FolderWritable(const QString& folder);

}  // namespace velbrin
