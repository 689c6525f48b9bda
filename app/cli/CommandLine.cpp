#include "app/cli/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

namespace velbrin {

namespace {

const QString kPlaceholderFirst = QStringLiteral("-");

// The options of the headless runs; without --headless (or beside --export-history and --add-account,
// which use only their own) they would be silently ignored, so they are refused.
const char* const kRunOptions[] = {"--account",  "--campaign",    "--group",    "--run",
                                   "--cycles",   "--target-rank", "--bid-step", "--groups",
                                   "--defaults", "--slots",       "--switch",   "--list"};

// The first of the given options that the action does not use; empty when there is none.
QString Unused(const QSet<QString>& given, const QStringList& used) {
    for (const char* option : kRunOptions)
        if (given.contains(QLatin1String(option)) && !used.contains(QLatin1String(option)))
            return QLatin1String(option);
    for (const char* option : {"--headless", "--sandbox", "--export-history", "--since", "--add-account"})
        if (given.contains(QLatin1String(option)) && !used.contains(QLatin1String(option)))
            return QLatin1String(option);
    return {};
}

// Which options each action reads, and what it cannot go without: an option that a run cannot do
// without, or one it would ignore, is an error rather than a run that does something else.
QString CheckAction(const ProgramOptions& o, const QSet<QString>& given) {
    const QStringList common = {QStringLiteral("--data-dir")};
    const auto refuse = [&](const QStringList& used, const QString& action) -> QString {
        const QString unused = Unused(given, common + used);
        return unused.isEmpty() ? QString() : unused + QStringLiteral(" is not used by ") + action;
    };
    if (!o.exportHistory.isEmpty())
        return refuse(
            {QStringLiteral("--export-history"), QStringLiteral("--account"), QStringLiteral("--since")},
            QStringLiteral("--export-history"));
    if (!o.addAccountId.isEmpty())
        return refuse({QStringLiteral("--add-account")}, QStringLiteral("--add-account"));
    const QStringList program = {QStringLiteral("--sandbox"), QStringLiteral("--headless")};
    if (!o.headless) {
        const QString unused = Unused(given, common + program);
        return unused.isEmpty() ? QString() : unused + QStringLiteral(" needs --headless");
    }
    const QStringList bidding = {QStringLiteral("--account"), QStringLiteral("--run"),
                                 QStringLiteral("--cycles"), QStringLiteral("--target-rank"),
                                 QStringLiteral("--bid-step")};
    const QStringList group = {QStringLiteral("--campaign"), QStringLiteral("--group")};
    const auto needGroup = [&](const QString& action) -> QString {
        if (o.campaign.isEmpty()) return action + QStringLiteral(" needs --campaign NAME");
        if (o.group.isEmpty()) return action + QStringLiteral(" needs --group NAME");
        return {};
    };
    if (o.run == QLatin1String("basic")) {
        if (const QString missing = needGroup(QStringLiteral("--run basic")); !missing.isEmpty())
            return missing;
        return refuse(common + program + bidding + group, QStringLiteral("--run basic"));
    }
    if (o.run == QLatin1String("multi"))
        return refuse(common + program + bidding +
                          QStringList{QStringLiteral("--groups"), QStringLiteral("--defaults")},
                      QStringLiteral("--run multi"));
    if (o.run == QLatin1String("favorites"))
        return refuse(common + program + bidding + QStringList{QStringLiteral("--slots")},
                      QStringLiteral("--run favorites"));
    if (!o.switchTo.isEmpty()) {
        if (const QString missing = needGroup(QStringLiteral("--switch")); !missing.isEmpty()) return missing;
        return refuse(
            common + program + group + QStringList{QStringLiteral("--account"), QStringLiteral("--switch")},
            QStringLiteral("--switch"));
    }
    if (o.list) {
        if (o.campaign.isEmpty() != o.group.isEmpty())
            return QStringLiteral("--list takes --campaign NAME and --group NAME together");
        return refuse(
            common + program + group + QStringList{QStringLiteral("--account"), QStringLiteral("--list")},
            QStringLiteral("--list"));
    }
    // A bare --headless (a copy started from the account page inherits it) has nothing to do and says
    // so when it runs; anything more needs an action.
    const QString unused = Unused(given, common + program);
    if (!unused.isEmpty())
        return QStringLiteral("--headless needs --run, --switch or --list (") + unused + QLatin1Char(')');
    return {};
}

// Accepts a decimal row number 1..99999; the row of a copy comes from this program, so anything else
// is a mistyped command line.
int ParseRow(const QString& text) {
    if (text.isEmpty() || text.size() > 5) return 0;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return 0;
    return text.toInt();
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& args) {
    CommandLine result;
    ProgramOptions& o = result.options;
    bool optionsEnded = false;
    QSet<QString> given;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (optionsEnded || !arg.startsWith(QLatin1String("--"))) {
            o.arguments << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = arg;
        QString value;
        bool hasValue = false;
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq > 0) {
            name = arg.left(eq);
            value = arg.mid(eq + 1);
            hasValue = true;
        }
        given.insert(name);
        if (name == QLatin1String("--headless") && !hasValue) {
            o.headless = true;
        } else if (name == QLatin1String("--defaults") && !hasValue) {
            o.defaults = true;
        } else if (name == QLatin1String("--list") && !hasValue) {
            o.list = true;
        } else if (name == QLatin1String("--data-dir") || name == QLatin1String("--sandbox")) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    result.error = name + QStringLiteral(" needs a value");
                    return result;
                }
                value = args[++i];
            }
            if (value.isEmpty()) {
                result.error = name + QStringLiteral(" needs a value");
                return result;
            }
            if (name == QLatin1String("--data-dir")) {
                o.dataDir = value;
            } else {
                const QUrl url(value, QUrl::StrictMode);
                if (!url.isValid() || url.host().isEmpty() ||
                    (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
                    result.error = QStringLiteral("--sandbox needs an http or https address: ") + value;
                    return result;
                }
                o.sandboxUrl = value;
            }
        } else if (name == QLatin1String("--account") || name == QLatin1String("--campaign") ||
                   name == QLatin1String("--group") || name == QLatin1String("--run") ||
                   name == QLatin1String("--cycles") || name == QLatin1String("--target-rank") ||
                   name == QLatin1String("--bid-step") || name == QLatin1String("--groups") ||
                   name == QLatin1String("--slots") || name == QLatin1String("--switch") ||
                   name == QLatin1String("--export-history") || name == QLatin1String("--since")) {
            if (!hasValue) {
                if (i + 1 >= args.size()) {
                    result.error = name + QStringLiteral(" needs a value");
                    return result;
                }
                value = args[++i];
            }
            if (name == QLatin1String("--account")) o.account = value;
            if (name == QLatin1String("--campaign")) o.campaign = value;
            if (name == QLatin1String("--group")) o.group = value;
            if (name == QLatin1String("--export-history")) {
                if (value.isEmpty()) {
                    result.error = QStringLiteral("--export-history needs a FILE.csv");
                    return result;
                }
                o.exportHistory = value;
            }
            if (name == QLatin1String("--since")) {
                o.since = ParseSince(value);
                if (!o.since.isValid()) {
                    result.error =
                        QStringLiteral("--since needs a date YYYY-MM-DD (or YYYY-MM-DDTHH:MM): ") + value;
                    return result;
                }
            }
            if (name == QLatin1String("--run")) {
                if (value != QLatin1String("basic") && value != QLatin1String("multi") &&
                    value != QLatin1String("favorites")) {
                    result.error = QStringLiteral("--run knows basic, multi and favorites: ") + value;
                    return result;
                }
                o.run = value;
            }
            if (name == QLatin1String("--switch")) {
                if (value != QLatin1String("off") && value != QLatin1String("on")) {
                    result.error = QStringLiteral("--switch knows off and on: ") + value;
                    return result;
                }
                o.switchTo = value.toUpper();
            }
            if (name == QLatin1String("--groups")) {
                o.groups.clear();
                for (const QString& part : value.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                    if (!part.trimmed().isEmpty()) o.groups << part;
            }
            if (name == QLatin1String("--slots")) {
                o.favoriteSlots.clear();
                for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                    bool ok = false;
                    const int slot = part.trimmed().toInt(&ok);
                    if (!ok || slot < 1 || slot > 10) {
                        result.error = QStringLiteral("--slots needs favorite slots from 1 to 10: ") + value;
                        return result;
                    }
                    if (!o.favoriteSlots.contains(slot)) o.favoriteSlots << slot;
                }
                if (o.favoriteSlots.isEmpty()) {
                    result.error = QStringLiteral("--slots needs favorite slots from 1 to 10: ") + value;
                    return result;
                }
            }
            // Whole-number options and their ranges.
            struct Number {
                const char* name;
                int* target;
                int low, high;
                const char* need;
            };
            const Number numbers[] = {
                {"--target-rank", &o.targetRank, 1, 15, " needs a rank from 1 to 15: "},
                {"--bid-step", &o.bidStep, 10, 100000, " needs a step in won from 10: "},
                {"--cycles", &o.cycles, 1, 100000, " needs a whole number from 1: "},
            };
            for (const Number& n : numbers) {
                if (name != QLatin1String(n.name)) continue;
                bool ok = false;
                *n.target = value.toInt(&ok);
                if (!ok || *n.target < n.low || *n.target > n.high) {
                    result.error = name + QLatin1String(n.need) + value;
                    return result;
                }
            }
        } else if (name == QLatin1String("--add-account") && !hasValue) {
            if (i + 2 >= args.size()) {
                result.error =
                    QStringLiteral("--add-account needs ID and KIND (0 advertiser account, 1 Naver id)");
                return result;
            }
            o.addAccountId = args[++i];
            o.addAccountKind = args[++i];
            if (o.addAccountId.isEmpty() ||
                (o.addAccountKind != QLatin1String("0") && o.addAccountKind != QLatin1String("1"))) {
                result.error =
                    QStringLiteral("--add-account needs ID and KIND (0 advertiser account, 1 Naver id)");
                return result;
            }
        } else {
            result.error = QStringLiteral("unknown option: ") + arg;
            return result;
        }
    }
    const bool multi = o.run == QLatin1String("multi");
    if (multi && o.groups.isEmpty()) {
        result.error = QStringLiteral("--run multi needs --groups \"CAMPAIGN/GROUP;CAMPAIGN/GROUP\"");
        return result;
    }
    if (!multi && (!o.groups.isEmpty() || o.defaults)) {
        result.error = QStringLiteral("--groups and --defaults belong to --run multi");
        return result;
    }
    if ((!o.switchTo.isEmpty()) + (!o.run.isEmpty()) + o.list > 1) {
        result.error = QStringLiteral("--run, --switch and --list cannot be combined");
        return result;
    }
    if (o.since.isValid() && o.exportHistory.isEmpty()) {
        result.error = QStringLiteral("--since belongs to --export-history");
        return result;
    }
    if (!o.exportHistory.isEmpty() && (o.headless || !o.run.isEmpty() || !o.switchTo.isEmpty())) {
        result.error = QStringLiteral("--export-history cannot be combined with a run");
        return result;
    }
    if (!o.favoriteSlots.isEmpty() && o.run != QLatin1String("favorites")) {
        result.error = QStringLiteral("--slots belongs to --run favorites");
        return result;
    }
    result.error = CheckAction(o, given);
    if (!result.error.isEmpty()) return result;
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
    return result;
}

QDateTime ParseSince(const QString& text) {
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid() && text.size() == 10) return QDateTime(day, QTime(0, 0));
    if (text.size() < 16 || text[10] != QLatin1Char('T')) return {};
    return QDateTime::fromString(text, Qt::ISODate);
}

QStringList CopyArguments(const ProgramOptions& options, int accountIndex) {
    QStringList args;
    if (!options.dataDir.isEmpty()) args << QStringLiteral("--data-dir") << options.dataDir;
    if (!options.sandboxUrl.isEmpty()) args << QStringLiteral("--sandbox") << options.sandboxUrl;
    if (options.headless) args << QStringLiteral("--headless");
    const QString first = options.arguments.isEmpty() ? kPlaceholderFirst : options.arguments.first();
    if (first.startsWith(QLatin1String("--"))) args << QStringLiteral("--");
    args << first << QString::number(accountIndex);
    return args;
}

bool FolderWritable(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".velbrin-probe-XXXXXX")));
    return probe.open();
}

QString UserDataFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Velbrin5"));
}

QString ResolveDataFolder(const QString& dataDirOption, const QString& exeFolder,
                          const QString& userDataFolder) {
    if (!dataDirOption.isEmpty()) return QDir::cleanPath(QDir(dataDirOption).absolutePath());
    if (FolderWritable(exeFolder)) return QDir::cleanPath(exeFolder);
    return QDir::cleanPath(userDataFolder);
}

Endpoints EndpointsFor(const ProgramOptions& options, const QString& dataFolder) {
    const Endpoints configured = Endpoints::Load(QDir(dataFolder).filePath(QStringLiteral("Velbrin5.ini")));
    if (options.sandboxUrl.isEmpty()) return configured;
    Endpoints sandbox = Endpoints::ForSandbox(options.sandboxUrl);
    sandbox.CaFile = configured.CaFile;
    sandbox.ConnectTimeoutSeconds = configured.ConnectTimeoutSeconds;
    return sandbox;
}

}  // namespace velbrin
