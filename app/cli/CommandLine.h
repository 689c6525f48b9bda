#pragma once
// The command line of Velbrin5: no argument, or two (the first is passed on unchanged to the copies
// the program starts, the second is the 1-based account row a copy is limited to), plus the program's
// own options --data-dir DIR, --sandbox URL and --headless, which a copy inherits, and those of the
// headless runs, the history export and the account list.
#include "app/model/ProgramOptions.h"
#include "common/DataFolder.h"
#include "common/Endpoints.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace velbrin {

struct CommandLine {
    ProgramOptions options;
    QString error;  // not empty: the command line cannot be used
};

// A --since value: "YYYY-MM-DD" (local midnight) or "YYYY-MM-DDTHH:MM[:SS]" (local time); invalid otherwise.
QDateTime ParseSince(const QString& text);

// Parses the arguments after the program name, by the one table of options that --help prints.
CommandLine ParseCommandLine(const QStringList& args);
// The usage, every option with its value and use, and the exit statuses.
QString CommandLineHelp();

// The arguments of a copy limited to one account: this program's options, this program's first
// argument (a placeholder when it had none, so the row stays the second argument) and the row.
QStringList CopyArguments(const ProgramOptions& options, int accountIndex);

// The data folder (account list and CONF): the --data-dir folder when given, else the executable's
// folder when it is writable (portable install), else the user's data folder.
QString ResolveDataFolder(const QString& dataDirOption, const QString& exeFolder,
                          const QString& userDataFolder);

// The service addresses: those of "Velbrin5.ini" in the data folder, all pointed at the sandbox
// when --sandbox is given (the INI's CA file is kept, for the sandbox's test CA).
Endpoints EndpointsFor(const ProgramOptions& options, const QString& dataFolder);

}  // namespace velbrin
