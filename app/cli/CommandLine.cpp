/*
 * Parses the command line into ProgramOptions using one table, kOptions, which drives reading,
 * checking and help alike. ReadOptions stores each value through its option's own function, which
 * also validates it. ParseCommandLine then works out one action from what was given, checks what
 * that action needs, and refuses the first given option whose action mask lacks it. The other
 * helpers rebuild the arguments for a copy of the program, choose the data folder and pick the
 * service endpoints. With --sandbox, the endpoints take new addresses but keep the configured
 * connection settings.
 */
#include "app/cli/CommandLine.h"

#include "common/PrivateFiles.h"

#include <QDir>
#include <QSet>
#include <QUrl>
#include <cstring>

namespace velbrin {

namespace {

// The first positional argument a copy gets when the parent had none, so the account row still
// lands in the second position.
const QString kPlaceholderFirst = QStringLiteral("-");
// Joins the two values of an option that takes two (--add-account ID KIND): no argument can hold it, so
// they split apart again exactly as given, whatever blanks an id or a kind has.
const QChar kValueSeparator(0);

// What a command line does. An option lists the actions that read it; given to any other, it is refused
// rather than silently ignored.
enum Action : unsigned {
    kProgram = 1u << 0,  // the window, or a bare --headless (a copy started from the account page)
    kBasic = 1u << 1,
    kMulti = 1u << 2,
    kFavorites = 1u << 3,
    kSwitch = 1u << 4,
    kList = 1u << 5,
    kExport = 1u << 6,
    kAddAccount = 1u << 7,
    kBrowserProcess = 1u << 8,
};
// kBids groups the three loops. kHeadlessActions adds the switch, the list and the bare run that
// --headless and --sandbox accept. kEvery leaves out only kBrowserProcess, so even --data-dir and
// --help are refused for a browser child.
constexpr unsigned kBids = kBasic | kMulti | kFavorites;
constexpr unsigned kHeadlessActions = kProgram | kBids | kSwitch | kList;
constexpr unsigned kEvery = kHeadlessActions | kExport | kAddAccount;

// Stores an option's value; the error text when the value cannot be used.
using Store = QString (*)(ProgramOptions&, const QString& value);

// One row of kOptions: the exact option name, the value's name in the help, the mask of actions
// that read the option, and its store function.
struct Option {
    const char* name;
    const char* value;  // the value's name in the help; nullptr: a switch, "ID KIND": two values
    unsigned actions;
    const char* help;
    Store store;
};

QString NeedsValue(const QString& name) {
    return name + QStringLiteral(" needs a value");
}

// Parses a base-10 int and accepts it only within low..high, both ends included. The message joins
// name, need and the raw value: --cycles 100001 gives "--cycles needs a whole number from 0:
// 100001".
QString WholeNumber(int& target, const QString& value, int low, int high, const char* name,
                    const char* need) {
    bool ok = false;
    target = value.toInt(&ok);
    if (ok && target >= low && target <= high) return {};
    return QLatin1String(name) + QLatin1String(need) + value;
}

// The order is that of --help, and of the refusals: the first option an action does not read is named.
const Option kOptions[] = {
    {"--account", "ID", kBids | kSwitch | kList | kExport,
     "the account (login id of the account list); with --export-history: its rows only",
     [](ProgramOptions& o, const QString& v) -> QString {
         o.account = v;
         return QString();
     }},
    {"--campaign", "NAME", kBasic | kSwitch | kList, "the campaign of the group",
     [](ProgramOptions& o, const QString& v) -> QString {
         o.campaign = v;
         return QString();
     }},
    {"--group", "NAME", kBasic | kSwitch | kList, "the group to bid, switch or list",
     [](ProgramOptions& o, const QString& v) -> QString {
         o.group = v;
         return QString();
     }},
    {"--run", "basic|multi|favorites", kBids,
     "the loop to run: the one group, the named groups, or the favorite slots",
     [](ProgramOptions& o, const QString& v) -> QString {
         if (v != QLatin1String("basic") && v != QLatin1String("multi") && v != QLatin1String("favorites"))
             return QStringLiteral("--run knows basic, multi and favorites: ") + v;
         o.run = v;
         return QString();
     }},
    {"--cycles", "N", kBids, "the loop's cycles (default 1; 0: until SIGTERM or SIGINT)",
     [](ProgramOptions& o, const QString& v) -> QString {
         return WholeNumber(o.cycles, v, 0, 100000, "--cycles", " needs a whole number from 0: ");
     }},
    {"--target-rank", "N", kBids, "keywords without a target get rank N (1-15; saved to the options)",
     [](ProgramOptions& o, const QString& v) -> QString {
         return WholeNumber(o.targetRank, v, 1, 15, "--target-rank", " needs a rank from 1 to 15: ");
     }},
    {"--bid-step", "WON", kBids, "the step between rank estimates (from 10; saved to the options)",
     [](ProgramOptions& o, const QString& v) -> QString {
         return WholeNumber(o.bidStep, v, 10, 100000, "--bid-step", " needs a step in won from 10: ");
     }},
    {"--estimator", "ladder|learned", kBids,
     "the bid estimator: one step per rank, or learned from each keyword's rank checks (default: the INI's)",
     [](ProgramOptions& o, const QString& v) -> QString {
         if (v != QLatin1String("ladder") && v != QLatin1String("learned"))
             return QStringLiteral("--estimator knows ladder and learned: ") + v;
         o.estimator = v;
         return QString();
     }},
    {"--groups", "\"CAMPAIGN/GROUP;...\"", kMulti, "the groups of --run multi, in order",
     [](ProgramOptions& o, const QString& v) -> QString {
         // Splits on semicolons and drops parts that are empty or blank, but keeps each remaining
         // part untrimmed. "a/b;;  ;c/d" gives two groups. A repeated --groups replaces the
         // earlier list.
         o.groups.clear();
         for (const QString& part : v.split(QLatin1Char(';'), Qt::SkipEmptyParts))
             if (!part.trimmed().isEmpty()) o.groups << part;
         return QString();
     }},
    {"--defaults", nullptr, kMulti, "the group bid page's default values replace the keywords' options",
     [](ProgramOptions& o, const QString&) -> QString {
         o.defaults = true;
         return QString();
     }},
    {"--slots", "1,3", kFavorites, "the favorite slots to bid (1-10; default every filled slot)",
     [](ProgramOptions& o, const QString& v) -> QString {
         // Each comma-separated part is trimmed and must be 1 to 10, and duplicates are kept once
         // in first order: "3, 1,3" gives 3 and 1. A value with no parts, such as ",", is refused.
         const QString error = QStringLiteral("--slots needs favorite slots from 1 to 10: ") + v;
         o.favoriteSlots.clear();
         for (const QString& part : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
             bool ok = false;
             const int slot = part.trimmed().toInt(&ok);
             if (!ok || slot < 1 || slot > 10) return error;
             if (!o.favoriteSlots.contains(slot)) o.favoriteSlots << slot;
         }
         return o.favoriteSlots.isEmpty() ? error : QString();
     }},
    {"--switch", "off|on", kSwitch, "pauses or resumes every keyword of the group",
     [](ProgramOptions& o, const QString& v) -> QString {
         if (v != QLatin1String("off") && v != QLatin1String("on"))
             return QStringLiteral("--switch knows off and on: ") + v;
         // Stored as OFF or ON.
         o.switchTo = v.toUpper();
         return QString();
     }},
    {"--list", nullptr, kList, "lists the campaigns (with --campaign and --group: the group's keywords)",
     [](ProgramOptions& o, const QString&) -> QString {
         o.list = true;
         return QString();
     }},
    {"--headless", nullptr, kHeadlessActions, "runs without a window; the log goes to standard output",
     [](ProgramOptions& o, const QString&) -> QString {
         o.headless = true;
         return QString();
     }},
    {"--sandbox", "URL", kHeadlessActions, "every service address on the sandbox ad centre at URL",
     [](ProgramOptions& o, const QString& v) -> QString {
         if (v.isEmpty()) return NeedsValue(QStringLiteral("--sandbox"));
         const QUrl url(v, QUrl::StrictMode);
         if (!url.isValid() || url.host().isEmpty() ||
             (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
             return QStringLiteral("--sandbox needs an http or https address: ") + v;
         o.sandboxUrl = v;
         return QString();
     }},
    {"--export-history", "FILE.csv", kExport, "writes the rank and bid history as CSV and ends",
     [](ProgramOptions& o, const QString& v) -> QString {
         if (v.isEmpty()) return QStringLiteral("--export-history needs a FILE.csv");
         o.exportHistory = v;
         return QString();
     }},
    {"--since", "DATE", kExport, "with --export-history: rows from DATE (YYYY-MM-DD[THH:MM]) on",
     [](ProgramOptions& o, const QString& v) -> QString {
         o.since = ParseSince(v);
         return o.since.isValid()
                    ? QString()
                    : QStringLiteral("--since needs a date YYYY-MM-DD (or YYYY-MM-DDTHH:MM): ") + v;
     }},
    {"--add-account", "ID KIND", kAddAccount,
     "adds an account (KIND 0 advertiser account, 1 Naver id; password on standard input, not shown on a "
     "terminal, never empty; an id already listed has its row replaced) and ends",
     [](ProgramOptions& o, const QString& v) -> QString {
         // ReadOptions joins the two arguments with kValueSeparator. Without the separator (too
         // few arguments give an empty value), id and kind stay empty and the refusal follows. The
         // kind must be exactly "0" or "1".
         const qsizetype cut = v.indexOf(kValueSeparator);
         o.addAccountId = cut < 0 ? QString() : v.left(cut);
         o.addAccountKind = cut < 0 ? QString() : v.mid(cut + 1);
         if (o.addAccountId.isEmpty() ||
             (o.addAccountKind != QLatin1String("0") && o.addAccountKind != QLatin1String("1")))
             return QStringLiteral("--add-account needs ID and KIND (0 advertiser account, 1 Naver id)");
         return QString();
     }},
    {"--data-dir", "DIR", kEvery, "the data folder (account list, options, history)",
     [](ProgramOptions& o, const QString& v) -> QString {
         if (v.isEmpty()) return NeedsValue(QStringLiteral("--data-dir"));
         o.dataDir = v;
         return QString();
     }},
    {"--browser-process", nullptr, kBrowserProcess,
     "(started by a headless run) its sign-in browser, spoken to over standard input and output",
     [](ProgramOptions& o, const QString&) -> QString {
         o.browserProcess = true;
         return QString();
     }},
    {"--help", nullptr, kEvery, "prints this help and ends",
     [](ProgramOptions& o, const QString&) -> QString {
         o.help = true;
         return QString();
     }},
};

const Option* Find(const QString& name) {
    for (const Option& option : kOptions)
        if (name == QLatin1String(option.name)) return &option;
    return nullptr;
}

Action ActionOf(const ProgramOptions& o) {
    // The first check that holds decides. --browser-process wins over everything, then
    // --export-history, then --add-account. Without --headless the action is the program; with it,
    // --run comes first, then --switch, then --list, and a bare --headless is kProgram.
    if (o.browserProcess) return kBrowserProcess;
    if (!o.exportHistory.isEmpty()) return kExport;
    if (!o.addAccountId.isEmpty()) return kAddAccount;
    if (!o.headless) return kProgram;
    if (o.run == QLatin1String("basic")) return kBasic;
    if (o.run == QLatin1String("multi")) return kMulti;
    if (o.run == QLatin1String("favorites")) return kFavorites;
    if (!o.switchTo.isEmpty()) return kSwitch;
    if (o.list) return kList;
    return kProgram;
}

// The first given option the action does not read, as the refusal names it; empty when there is none.
QString Unread(const ProgramOptions& o, Action action, const QSet<QString>& given) {
    // Walks the table, not the command line, so the option named is the first one in table order
    // that was given and whose mask lacks the action. For kProgram, --headless decides the
    // wording: --cycles 3 alone gives "--cycles needs --headless".
    for (const Option& option : kOptions) {
        const QString name = QLatin1String(option.name);
        if (!given.contains(name) || (option.actions & action)) continue;
        switch (action) {
            case kProgram:
                if (o.headless)
                    return QStringLiteral("--headless needs --run, --switch or --list (") + name +
                           QLatin1Char(')');
                return name + QStringLiteral(" needs --headless");
            case kBasic:
                return name + QStringLiteral(" is not used by --run basic");
            case kMulti:
                return name + QStringLiteral(" is not used by --run multi");
            case kFavorites:
                return name + QStringLiteral(" is not used by --run favorites");
            case kSwitch:
                return name + QStringLiteral(" is not used by --switch");
            case kList:
                return name + QStringLiteral(" is not used by --list");
            case kExport:
                return name + QStringLiteral(" is not used by --export-history");
            case kAddAccount:
                return name + QStringLiteral(" is not used by --add-account");
            case kBrowserProcess:
                return name + QStringLiteral(" is not used by --browser-process");
        }
    }
    return {};
}

// What the chosen action cannot go without, and options that only make sense together.
QString CheckCombination(const ProgramOptions& o, Action action) {
    if (action == kMulti && o.groups.isEmpty())
        return QStringLiteral("--run multi needs --groups \"CAMPAIGN/GROUP;CAMPAIGN/GROUP\"");
    if (action != kMulti && (!o.groups.isEmpty() || o.defaults))
        return QStringLiteral("--groups and --defaults belong to --run multi");
    // The bools add as 0 or 1, so setting more than one of --switch, --run and --list is refused.
    if ((!o.switchTo.isEmpty()) + (!o.run.isEmpty()) + o.list > 1)
        return QStringLiteral("--run, --switch and --list cannot be combined");
    if (o.since.isValid() && o.exportHistory.isEmpty())
        return QStringLiteral("--since belongs to --export-history");
    // This runs before Unread, so mixing a run with an export gets this message instead of the
    // per-option refusal.
    if (!o.exportHistory.isEmpty() && (o.headless || !o.run.isEmpty() || !o.switchTo.isEmpty()))
        return QStringLiteral("--export-history cannot be combined with a run");
    if (!o.favoriteSlots.isEmpty() && o.run != QLatin1String("favorites"))
        return QStringLiteral("--slots belongs to --run favorites");
    // The campaign is checked before the group, so a command missing both is told about --campaign
    // first.
    const auto needGroup = [&o](const char* what) -> QString {
        if (o.campaign.isEmpty()) return QLatin1String(what) + QStringLiteral(" needs --campaign NAME");
        if (o.group.isEmpty()) return QLatin1String(what) + QStringLiteral(" needs --group NAME");
        return {};
    };
    if (action == kBasic) return needGroup("--run basic");
    if (action == kSwitch) return needGroup("--switch");
    // --list alone lists the campaigns. It is refused when only one of --campaign and --group is
    // given.
    if (action == kList && o.campaign.isEmpty() != o.group.isEmpty())
        return QStringLiteral("--list takes --campaign NAME and --group NAME together");
    return {};
}

// Accepts a decimal row number 1..99999; the row of a copy comes from this program, so anything else
// is a mistyped command line.
int ParseRow(const QString& text) {
    // Refuses empty text, more than five characters or any non-digit, including a sign. "00000"
    // passes these checks but gives 0, which the caller refuses.
    if (text.isEmpty() || text.size() > 5) return 0;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    return text.toInt();
}

QString ReadOptions(const QStringList& args, ProgramOptions& o, QSet<QString>& given) {
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Anything not starting with --, a lone - included, and everything after a bare -- becomes
        // a positional argument.
        if (optionsEnded || !arg.startsWith(QLatin1String("--"))) {
            o.arguments << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // name=value is split at the first =, and only when the = is not at position 0. Switches
        // and --add-account refuse this form as unknown: --cycles=3 stores 3, but --list=1 is
        // refused.
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq > 0 ? arg.left(eq) : arg;
        const Option* option = Find(name);
        const bool twoValues = option && option->value && std::strchr(option->value, ' ');
        // A switch takes no value, and the two values of --add-account come as two arguments.
        if (!option || (eq > 0 && (!option->value || twoValues)))
            return QStringLiteral("unknown option: ") + arg;
        // Marked as given before the value is checked. A repeated option runs its store function
        // again.
        given.insert(name);
        QString value;
        if (eq > 0) {
            value = arg.mid(eq + 1);
        } else if (twoValues) {
            // With too few arguments for both values, the store function gets an empty value, so
            // its own message is returned.
            if (i + 2 >= args.size()) return option->store(o, QString());
            value = args[i + 1] + kValueSeparator + args[i + 2];
            i += 2;
        } else if (option->value) {
            // The next argument is taken as the value even when it starts with --, so "--account
            // --list" sets the account to "--list".
            if (i + 1 >= args.size()) return NeedsValue(name);
            value = args[++i];
        }
        if (const QString error = option->store(o, value); !error.isEmpty()) return error;
    }
    return {};
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& args) {
    CommandLine result;
    ProgramOptions& o = result.options;
    QSet<QString> given;
    result.error = ReadOptions(args, o, given);
    // With --help, the remaining checks are skipped once reading succeeds, but a reading error is
    // still returned.
    if (!result.error.isEmpty() || o.help) return result;
    const Action action = ActionOf(o);
    result.error = CheckCombination(o, action);
    // Combination errors are reported before options the action does not read.
    if (result.error.isEmpty()) result.error = Unread(o, action, given);
    if (!result.error.isEmpty()) return result;
    // At most two positional arguments. The first is passed on to copies; the second, when given,
    // is the account row and must parse to 1 or more.
    if (o.arguments.size() > 2) {
        result.error = QStringLiteral("at most two arguments are expected");
        return result;
    }
    if (o.arguments.size() == 2) {
        o.AccountInstanceIndex = ParseRow(o.arguments[1]);
        if (o.AccountInstanceIndex == 0)
            result.error =
                QStringLiteral("the second argument must be an account row number from 1: ") + o.arguments[1];
    }
    // The lambda holds a copy of the options as parsed here, so later changes to result.options do
    // not reach the arguments of copies.
    o.copyArguments = [base = o](int accountRow) { return CopyArguments(base, accountRow); };
    return result;
}

QString CommandLineHelp() {
    QString text = QStringLiteral(
        "usage: Velbrin5 [--data-dir DIR] [--sandbox URL] [FIRST ROW]\n"
        "       Velbrin5 --headless --account ID --list [--campaign NAME --group NAME]\n"
        "       Velbrin5 --headless --account ID --campaign NAME --group NAME --run basic [--cycles N]\n"
        "       Velbrin5 --headless --account ID --run multi --groups \"CAMPAIGN/GROUP;...\" [--cycles N]\n"
        "       Velbrin5 --headless --account ID --run favorites [--slots 1,3] [--cycles N]\n"
        "       Velbrin5 --headless --account ID --campaign NAME --group NAME --switch off|on\n"
        "       Velbrin5 --add-account ID KIND\n"
        "       Velbrin5 --export-history FILE.csv [--account ID] [--since DATE]\n"
        "\noptions:\n");
    for (const Option& option : kOptions) {
        QString head = QLatin1String(option.name);
        if (option.value) head += QLatin1Char(' ') + QLatin1String(option.value);
        // leftJustified pads to 34 columns without cutting, so a longer head pushes its help text
        // to the right.
        text += QStringLiteral("  ") + head.leftJustified(34) + QLatin1Char(' ') +
                QLatin1String(option.help) + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\nexit status:\n"
        "  0  done (a headless run bid, switched or listed; the window closed)\n"
        "  1  the run failed (sign-in, the browser, a cycle, the history); the reason on standard error\n"
        "  2  the command line cannot be used, or names what does not exist (account, campaign, group, "
        "slot)\n");
    return text;
}

QDateTime ParseSince(const QString& text) {
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // A bare date of exactly 10 characters gives midnight of that day.
    if (day.isValid() && text.size() == 10) return QDateTime(day, QTime(0, 0));
    // Otherwise the text needs at least 16 characters with T at index 10, and the size check comes
    // first so text[10] is never read past the end. A date followed by a space and a time is
    // refused.
    if (text.size() < 16 || text[10] != QLatin1Char('T')) return {};
    return QDateTime::fromString(text, Qt::ISODate);
}

QStringList CopyArguments(const ProgramOptions& options, int accountIndex) {
    QStringList args;
    // Only the data folder, sandbox and --headless are carried over, then the first positional
    // argument (or kPlaceholderFirst) and the account row.
    if (!options.dataDir.isEmpty()) args << QStringLiteral("--data-dir") << options.dataDir;
    if (!options.sandboxUrl.isEmpty()) args << QStringLiteral("--sandbox") << options.sandboxUrl;
    if (options.headless) args << QStringLiteral("--headless");
    const QString first = options.arguments.isEmpty() ? kPlaceholderFirst : options.arguments.first();
    // A first argument that starts with -- gets a -- in front, so the copy's ReadOptions takes it
    // as positional: "--x" with row 3 ends in "--", "--x", "3".
    if (first.startsWith(QLatin1String("--"))) args << QStringLiteral("--");
    args << first << QString::number(accountIndex);
    return args;
}

QString ResolveDataFolder(const QString& dataDirOption, const QString& exeFolder,
                          const QString& userDataFolder) {
    // --data-dir wins, made absolute against the current directory. Otherwise the executable's
    // folder is used when TakesExecutableFolder accepts it, else the user data folder.
    if (!dataDirOption.isEmpty()) return QDir::cleanPath(QDir(dataDirOption).absolutePath());
    if (TakesExecutableFolder(exeFolder)) return QDir::cleanPath(exeFolder);
    return QDir::cleanPath(userDataFolder);
}

Endpoints EndpointsFor(const ProgramOptions& options, const QString& dataFolder) {
    // The INI in the data folder is always read. With --sandbox, only the addresses come from
    // ForSandbox; the CA file, timeout, connection reuse, rate, concurrency and batch setting are
    // copied from the INI.
    const Endpoints configured = Endpoints::Load(QDir(dataFolder).filePath(QStringLiteral("Velbrin5.ini")));
    if (options.sandboxUrl.isEmpty()) return configured;
    Endpoints sandbox = Endpoints::ForSandbox(options.sandboxUrl);
    sandbox.CaFile = configured.CaFile;
    sandbox.ConnectTimeoutSeconds = configured.ConnectTimeoutSeconds;
    sandbox.ReuseConnections = configured.ReuseConnections;
    sandbox.RequestsPerSecond = configured.RequestsPerSecond;
    sandbox.Concurrency = configured.Concurrency;
    sandbox.BatchBids = configured.BatchBids;
    return sandbox;
}

}  // namespace velbrin
