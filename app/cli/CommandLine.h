#pragma once
// The command line of Velbrin5: no argument, or two (the first is passed on unchanged to the copies
// the program starts, the second is the 1-based account row a copy is limited to), plus the program's
// own options --data-dir DIR, --sandbox URL and --headless, which a copy inherits, and those of the
// headless runs, the history export and the account list.
#include "common/DataFolder.h"
#include "common/Endpoints.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace velbrin {

struct ProgramOptions {
    QStringList arguments;         // the positional arguments, as given
    int AccountInstanceIndex = 0;  // 0: all accounts
    QString dataDir;               // --data-dir, as given; empty: the default folder
    QString sandboxUrl;            // --sandbox
    bool headless = false;         // --headless
    // The headless run: --account ID --campaign NAME --group NAME --run basic|multi|favorites --cycles N.
    QString account, campaign, group, run;
    int cycles = 1;      // 0: until the run is stopped (SIGTERM, SIGINT)
    int targetRank = 0;  // --target-rank N: keywords without a target get N (saved to the option file)
    int bidStep = 0;     // --bid-step N: keywords get the step N between rank estimates (saved likewise)
    QString estimator;   // --estimator ladder|learned: the run's bid estimator (empty: the INI's)
    // The multi-group run: --run multi --groups "CAMPAIGN/GROUP;CAMPAIGN/GROUP" [--defaults].
    QStringList groups;     // "CAMPAIGN/GROUP" names, in the order given
    bool defaults = false;  // --defaults: the group bid page's default values replace the options
    // --switch off|on: every keyword of the chosen group paused or resumed (instead of --run).
    QString switchTo;  // "OFF", "ON" or empty
    // --list: the account's campaigns (with --campaign and --group: the group's keywords), nothing bid.
    bool list = false;
    // The favorites run: --run favorites [--slots 1,3] (1-based slots; none given: every filled slot).
    QList<int> favoriteSlots;
    // --export-history FILE.csv [--account ID] [--since DATE]: writes the rank and bid history as CSV and
    // ends (--account: one login id's rows; --since: rows from that local date or time on).
    QString exportHistory;
    QDateTime since;
    // --add-account ID KIND: adds an account (password read from standard input) to the list and ends.
    QString addAccountId, addAccountKind;
    // --browser-process: serves the sign-in browser of the headless run that started it, and nothing else.
    bool browserProcess = false;
    bool help = false;  // --help: the options and exit statuses are printed, nothing else is done
};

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
