#pragma once
// What the program was asked to do at its start, as the window model reads it: the account a copy is
// limited to, the headless run's choices, the data folder's option. The command line (app/cli) fills
// it; the window model knows nothing of how it was written.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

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
    // The arguments of a copy of the program limited to the account of that 1-based row (filled by the
    // command line; empty: the copy gets the row alone).
    std::function<QStringList(int accountRow)> copyArguments;
};

}  // namespace velbrin
