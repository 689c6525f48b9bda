/*
 * Checks how the program turns its arguments into options: ParseCommandLine returns a CommandLine
 * whose error text is empty on success, and whose options hold the account row, data folder,
 * sandbox address, headless-run settings and help flag. CopyArguments is checked by parsing its
 * output again. Also covered: choosing the data folder, the account list that TForm3 keeps for a
 * given row, and the settings EndpointsFor reads from Velbrin5.ini in the data folder. On its
 * first call EndpointsFor writes that file with defaults, so each test starts from an empty
 * temporary folder.
 */
#include "FakeHost.h"
#include "app/cli/CommandLine.h"
#include "app/model/TForm3.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velbrin;

namespace {
// Converts UTF-8 literals so that the Korean campaign and group names reach the parser unchanged.
QStringList Args(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* a : list) out << QString::fromUtf8(a);
    return out;
}
}  // namespace

TEST(CommandLine, ParsesArgumentsAndOptions) {
    // index is the expected AccountInstanceIndex, which is 0 when no row is given, and positional
    // is the count of plain arguments left after the options.
    struct Case {
        QStringList args;
        int index;
        const char* dataDir;
        const char* sandbox;
        bool headless;
        int positional;
    };
    // The second plain argument is the row: "first 2" gives row 2. Options may come before,
    // between or after plain arguments, in "--opt value" or "--opt=value" form. After "--"
    // everything is plain, so "--odd" counts as the first argument and 4 as the row.
    const Case cases[] = {
        {{}, 0, "", "", false, 0},
        {Args({"first"}), 0, "", "", false, 1},
        {Args({"first", "2"}), 2, "", "", false, 2},
        {Args({"--data-dir", "/d", "x", "3"}), 3, "/d", "", false, 2},
        {Args({"--data-dir=/e", "--headless", "--sandbox", "http://127.0.0.1:8080"}), 0, "/e",
         "http://127.0.0.1:8080", true, 0},
        {Args({"x", "1", "--sandbox=https://localhost:9"}), 1, "", "https://localhost:9", false, 2},
        {Args({"--", "--odd", "4"}), 4, "", "", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CommandLine line = ParseCommandLine(c.args);
        // A parse error would make every field check below meaningless, so it ends the case.
        ASSERT_TRUE(line.error.isEmpty()) << line.error.toStdString();
        EXPECT_EQ(line.options.AccountInstanceIndex, c.index);
        EXPECT_EQ(line.options.dataDir, QString::fromUtf8(c.dataDir));
        EXPECT_EQ(line.options.sandboxUrl, QString::fromUtf8(c.sandbox));
        EXPECT_EQ(line.options.headless, c.headless);
        EXPECT_EQ(line.options.arguments.size(), c.positional);
    }
}

TEST(CommandLine, RefusesWhatItCannotUse) {
    // These cover a missing or empty value, a non-http sandbox scheme or one without a host, an
    // unknown option, a third plain argument, and a row that is 0, negative, not a number or too
    // large. They also cover headless settings the parser refuses and option mixes it refuses.
    // Only the presence of some error is checked here; the next test checks the messages.
    const QStringList bad[] = {
        Args({"--data-dir"}),
        Args({"--data-dir="}),
        Args({"--sandbox", "ftp://host/"}),
        Args({"--sandbox", "nohost"}),
        Args({"--verbose"}),
        Args({"a", "b", "c"}),
        Args({"first", "0"}),
        Args({"first", "two"}),
        Args({"first", "-1"}),
        Args({"first", "123456789"}),
        Args({"--headless=yes"}),
        Args({"--headless", "--cycles", "0"}),
        Args({"--headless", "--target-rank", "16"}),
        Args({"--headless", "--bid-step", "5"}),
        Args({"--headless", "--run", "multi"}),
        Args({"--headless", "--bid-step"}),
        Args({"--headless", "--run", "multi", "--groups", ";;"}),
        Args({"--headless", "--run", "basic", "--groups", "c/g"}),
        Args({"--headless", "--groups", "c/g"}),
        Args({"--headless", "--defaults"}),
        Args({"--headless", "--run", "multi", "--groups", "c/g", "--defaults=1"}),
        Args({"--headless", "--run", "all", "--groups", "c/g"}),
        Args({"--headless", "--switch", "OFF"}),
        Args({"--headless", "--switch", "pause"}),
        Args({"--headless", "--switch"}),
        Args({"--headless", "--switch", "on", "--run", "basic"}),
        Args({"--headless", "--run", "favorites", "--slots", "0"}),
        Args({"--headless", "--run", "favorites", "--slots", "11"}),
        Args({"--headless", "--run", "favorites", "--slots", "1,x"}),
        Args({"--headless", "--run", "favorites", "--slots", ","}),
        Args({"--headless", "--run", "favorites", "--slots"}),
        Args({"--headless", "--run", "basic", "--slots", "1"}),
        Args({"--headless", "--run", "basic", "--campaign", "c", "--group", "g", "--estimator", "smart"}),
        Args({"--headless", "--run", "basic", "--campaign", "c", "--group", "g", "--estimator"}),
        Args({"--estimator", "learned"}),
        Args({"--headless", "--switch", "on", "--campaign", "c", "--group", "g", "--estimator", "learned"}),
    };
    for (const QStringList& args : bad)
        EXPECT_FALSE(ParseCommandLine(args).error.isEmpty()) << args.join(QLatin1Char(' ')).toStdString();
}

TEST(CommandLine, RefusesARunThatCannotDoWhatItAsksAndOptionsItsActionIgnores) {
    struct Case {
        QStringList args;
        const char* error;  // names the option
    };
    // Each expected text is matched as a substring of the error, so the messages may say more than
    // this.
    const Case cases[] = {
        // a run without what it bids
        {Args({"--headless", "--account", "id", "--run", "basic"}), "--run basic needs --campaign NAME"},
        {Args({"--headless", "--account", "id", "--run", "basic", "--campaign", "c"}),
         "--run basic needs --group NAME"},
        {Args({"--headless", "--account", "id", "--switch", "on", "--group", "g"}),
         "--switch needs --campaign"},
        // listing is asked for, never the fallback of a run
        {Args({"--headless", "--account", "id"}), "--headless needs --run, --switch or --list (--account)"},
        {Args({"--headless", "--account", "id", "--campaign", "c", "--group", "g"}),
         "--headless needs --run, --switch or --list"},
        {Args({"--headless", "--account", "id", "--list", "--campaign", "c"}),
         "--list takes --campaign NAME and --group NAME together"},
        {Args({"--headless", "--account", "id", "--list", "--run", "basic"}), "cannot be combined"},
        // options the chosen action does not read
        {Args({"--headless", "--account", "id", "--list", "--cycles", "3"}),
         "--cycles is not used by --list"},
        {Args({"--headless", "--account", "id", "--campaign", "c", "--group", "g", "--switch", "off",
               "--target-rank", "2"}),
         "--target-rank is not used by --switch"},
        {Args({"--headless", "--account", "id", "--run", "multi", "--groups", "c/g", "--campaign", "c"}),
         "--campaign is not used by --run multi"},
        {Args({"--headless", "--account", "id", "--run", "favorites", "--group", "g"}),
         "--group is not used by --run favorites"},
        // run options without --headless would open the window and do nothing of them
        {Args({"--account", "id", "--campaign", "c", "--group", "g", "--run", "basic"}),
         "--account needs --headless"},
        {Args({"--list"}), "--list needs --headless"},
        {Args({"--cycles", "2"}), "--cycles needs --headless"},
        // --export-history and --add-account use only their own options
        {Args({"--export-history", "out.csv", "--cycles", "2"}), "--cycles is not used by --export-history"},
        {Args({"--export-history", "out.csv", "--sandbox", "http://127.0.0.1:9"}),
         "--sandbox is not used by --export-history"},
        {Args({"--add-account", "id", "0", "--account", "x"}), "--account is not used by --add-account"},
    };
    for (const Case& c : cases) {
        const QString error = ParseCommandLine(c.args).error;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error)))
            << c.args.join(QLatin1Char(' ')).toStdString() << " -> " << error.toStdString();
    }
    // Accepted mixes, among them --list alone or with both --campaign and --group, and the export
    // and add-account forms with only their own options.
    const QStringList good[] = {
        Args({"--headless", "--account", "id", "--list"}),
        Args({"--headless", "--account", "id", "--list", "--campaign", "c", "--group", "g"}),
        Args({"--export-history", "out.csv", "--account", "id", "--since", "2026-03-02", "--data-dir", "/d"}),
        Args({"--add-account", "id", "1", "--data-dir", "/d"}),
        Args({"--data-dir", "/d", "--sandbox", "http://127.0.0.1:9", "first", "2"}),
    };
    for (const QStringList& args : good)
        EXPECT_EQ(ParseCommandLine(args).error, QString()) << args.join(QLatin1Char(' ')).toStdString();
    // --list sets the list flag; it is not only accepted.
    EXPECT_TRUE(ParseCommandLine(good[0]).options.list);
}

TEST(CommandLine, HeadlessRunOptions) {
    // Both option forms appear ("--target-rank=3" beside separated values), and a Korean campaign
    // name must come back unchanged.
    const CommandLine line = ParseCommandLine(
        Args({"--headless", "--account", "id", "--campaign", "캠페인", "--group", "g", "--run", "basic",
              "--cycles", "8", "--target-rank=3", "--bid-step", "200", "--estimator", "learned"}));
    ASSERT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    EXPECT_EQ(line.options.account, QStringLiteral("id"));
    EXPECT_EQ(line.options.campaign, QStringLiteral("캠페인"));
    EXPECT_EQ(line.options.run, QStringLiteral("basic"));
    EXPECT_EQ(line.options.cycles, 8);
    EXPECT_EQ(line.options.targetRank, 3);
    EXPECT_EQ(line.options.bidStep, 200);
    EXPECT_EQ(line.options.estimator, QStringLiteral("learned"));
    EXPECT_EQ(ParseCommandLine(Args({"--headless", "--account", "id", "--run", "multi", "--groups", "c/g",
                                     "--estimator=ladder"}))
                  .options.estimator,
              QStringLiteral("ladder"));
    // 0 cycles: a run that serves until it is stopped
    const CommandLine serving =
        ParseCommandLine(Args({"--headless", "--account", "id", "--run", "favorites", "--cycles", "0"}));
    ASSERT_TRUE(serving.error.isEmpty()) << serving.error.toStdString();
    EXPECT_EQ(serving.options.cycles, 0);
    EXPECT_FALSE(
        ParseCommandLine(Args({"--headless", "--account", "id", "--run", "favorites", "--cycles", "-1"}))
            .error.isEmpty());
}

TEST(CommandLine, HelpNamesEveryOptionItParsesAndTheExitStatuses) {
    const CommandLine line = ParseCommandLine(Args({"--headless", "--help"}));
    ASSERT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    EXPECT_TRUE(line.options.help);
    // The help text must mention each listed option with its value placeholder, and the three exit
    // statuses 0, 1 and 2, each set between two spaces on both sides.
    const QString help = CommandLineHelp();
    for (const char* option :
         {"--account ID", "--cycles N", "--slots 1,3", "--switch off|on", "--defaults",
          "--add-account ID KIND", "--since DATE", "--data-dir DIR", "--help", "--estimator ladder|learned"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    for (const char* status : {"  0  ", "  1  ", "  2  "}) EXPECT_TRUE(help.contains(QLatin1String(status)));
    // an account id may hold a space; the kind is the last word
    const CommandLine spaced = ParseCommandLine(Args({"--add-account", "my id", "1"}));
    ASSERT_TRUE(spaced.error.isEmpty()) << spaced.error.toStdString();
    EXPECT_EQ(spaced.options.addAccountId, QStringLiteral("my id"));
    EXPECT_EQ(spaced.options.addAccountKind, QStringLiteral("1"));
    // id and kind stay the two arguments given: a kind with a blank is no kind, whatever its last word
    for (const auto& args : {Args({"--add-account", "id", "0 1"}), Args({"--add-account", "id 0", " 1"}),
                             Args({"--add-account", "id", "1 "}), Args({"--add-account", "", "1"})})
        EXPECT_TRUE(
            ParseCommandLine(args).error.startsWith(QStringLiteral("--add-account needs ID and KIND")))
            << args.join(QLatin1Char('|')).toStdString();
    // A blank inside the id is allowed: "id 0" stays the id, and the separate "1" is the kind.
    const CommandLine trailing = ParseCommandLine(Args({"--add-account", "id 0", "1"}));
    ASSERT_TRUE(trailing.error.isEmpty());
    EXPECT_EQ(trailing.options.addAccountId, QStringLiteral("id 0"));
}

TEST(CommandLine, MultiGroupRunOptions) {
    // Groups are split at ';' and empty pieces are dropped, so ";;" and the trailing ';' leave two
    // entries. A second '/' inside an entry is kept as given.
    const CommandLine line =
        ParseCommandLine(Args({"--headless", "--account", "id", "--run", "multi", "--groups",
                               "캠페인 1/그룹 a;;캠페인/2/그룹 b;", "--defaults", "--cycles", "2"}));
    ASSERT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    EXPECT_EQ(line.options.run, QStringLiteral("multi"));
    EXPECT_EQ(line.options.groups,
              (QStringList{QStringLiteral("캠페인 1/그룹 a"), QStringLiteral("캠페인/2/그룹 b")}));
    EXPECT_TRUE(line.options.defaults);
    EXPECT_EQ(line.options.cycles, 2);
}

TEST(CommandLine, SwitchOptions) {
    for (const char* value : {"off", "on"}) {
        const CommandLine line = ParseCommandLine(
            Args({"--headless", "--account", "id", "--campaign", "c", "--group", "g", "--switch", value}));
        ASSERT_TRUE(line.error.isEmpty()) << line.error.toStdString();
        // The switch value comes back upper-cased ("off" → "OFF"). No run is set, because --switch
        // is its own action.
        EXPECT_EQ(line.options.switchTo, QString::fromLatin1(value).toUpper());
        EXPECT_TRUE(line.options.run.isEmpty());
    }
}

TEST(CommandLine, FavoritesRunOptions) {
    // "3, 1,3,10" gives {3, 1, 10}: the blank after the comma is ignored, the repeated 3 is
    // dropped, and first-seen order is kept without sorting.
    const CommandLine line = ParseCommandLine(Args(
        {"--headless", "--account", "id", "--run", "favorites", "--slots", "3, 1,3,10", "--cycles", "2"}));
    ASSERT_TRUE(line.error.isEmpty()) << line.error.toStdString();
    EXPECT_EQ(line.options.run, QStringLiteral("favorites"));
    EXPECT_EQ(line.options.favoriteSlots, (QList<int>{3, 1, 10}));
    EXPECT_EQ(line.options.cycles, 2);
    // Without --slots the list is empty rather than filled with every slot number.
    const CommandLine all = ParseCommandLine(Args({"--headless", "--account", "id", "--run", "favorites"}));
    ASSERT_TRUE(all.error.isEmpty()) << all.error.toStdString();
    EXPECT_TRUE(all.options.favoriteSlots.isEmpty());
}

TEST(CommandLine, CopyArgumentsCarryTheOptionsAndPutTheRowSecond) {
    const CommandLine line = ParseCommandLine(
        Args({"--data-dir", "/data", "--sandbox", "http://127.0.0.1:5000", "--headless", "first"}));
    ASSERT_TRUE(line.error.isEmpty());
    // The copy's arguments are parsed back, so CopyArguments must produce only what the parser
    // accepts, with the row as the second plain argument.
    const CommandLine copy = ParseCommandLine(CopyArguments(line.options, 3));
    ASSERT_TRUE(copy.error.isEmpty()) << copy.error.toStdString();
    EXPECT_EQ(copy.options.AccountInstanceIndex, 3);
    EXPECT_EQ(copy.options.arguments.value(0), QStringLiteral("first"));
    EXPECT_EQ(copy.options.dataDir, QStringLiteral("/data"));
    EXPECT_EQ(copy.options.sandboxUrl, QStringLiteral("http://127.0.0.1:5000"));
    EXPECT_TRUE(copy.options.headless);

    // Without a first argument the row must still land second.
    const CommandLine bare = ParseCommandLine(CopyArguments(ProgramOptions{}, 2));
    ASSERT_TRUE(bare.error.isEmpty());
    EXPECT_EQ(bare.options.AccountInstanceIndex, 2);
    EXPECT_EQ(bare.options.arguments.size(), 2);

    // A first argument that looks like an option is passed on unchanged.
    ProgramOptions odd;
    // "--odd" comes back as the first argument and not as an option, so the copy has to protect
    // it, as with "--" above.
    odd.arguments = Args({"--odd"});
    const CommandLine oddCopy = ParseCommandLine(CopyArguments(odd, 5));
    ASSERT_TRUE(oddCopy.error.isEmpty());
    EXPECT_EQ(oddCopy.options.arguments.value(0), QStringLiteral("--odd"));
    EXPECT_EQ(oddCopy.options.AccountInstanceIndex, 5);
}

TEST(DataFolder, OptionThenWritableExecutableFolderThenUserFolder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString exe = tmp.filePath(QStringLiteral("bin"));
    const QString user = tmp.filePath(QStringLiteral("user"));
    ASSERT_TRUE(QDir().mkpath(exe));
    // Order: a given option wins even if that folder does not exist yet; next the executable's
    // folder if it is writable; otherwise the user folder.
    EXPECT_EQ(ResolveDataFolder(tmp.filePath(QStringLiteral("opt")), exe, user),
              tmp.filePath(QStringLiteral("opt")));
    EXPECT_EQ(ResolveDataFolder({}, exe, user), exe);
    // a system folder is no data folder, though root may write there
    EXPECT_EQ(ResolveDataFolder({}, QStringLiteral("/usr/bin"), user), user);
    // A folder where nothing can be created (below a plain file) is not writable, even for root.
    QFile plain(tmp.filePath(QStringLiteral("file")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A path below a plain file cannot be created by anyone, which makes it a not-writable folder
    // independent of user rights.
    const QString blocked = tmp.filePath(QStringLiteral("file/bin"));
    EXPECT_FALSE(FolderWritable(blocked));
    EXPECT_EQ(ResolveDataFolder({}, blocked, user), user);
    EXPECT_TRUE(FolderWritable(exe));
    // FolderWritable's probe must leave no file behind, hidden files included.
    EXPECT_TRUE(QDir(exe).entryList(QDir::Files | QDir::Hidden).isEmpty());  // the probe leaves nothing
}

TEST(DataFolder, UserFolderFollowsXdgDataHome) {
    QTemporaryDir tmp;
    // The variable's previous value is saved and restored so later tests see the environment
    // unchanged; an empty saved value is restored by unsetting it.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", tmp.path().toUtf8());
    // The user folder is "Velbrin5" inside XDG_DATA_HOME.
    EXPECT_EQ(UserDataFolder(), QDir(tmp.path()).filePath(QStringLiteral("Velbrin5")));
    if (saved.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

namespace {
// Three checked rows, alpha, beta and gamma, with password "pw" and kind "1", in that order, for
// the row tests.
void AddAccounts(TForm3& form) {
    for (const char* id : {"alpha", "beta", "gamma"})
        form.NextGrid_IDLIST.addRow({QStringLiteral("TRUE"), QString::fromUtf8(id), QStringLiteral("pw"),
                                     QStringLiteral("1"), QString()});
}
}  // namespace

TEST(AccountInstance, WithoutRowAllAccountsStayAndButtonsWork) {
    velbrin::testing::FakeHost host;
    // Parsing an empty argument list gives default options with row 0, meaning no row.
    TForm3 form(ParseCommandLine({}).options);
    form.setHost(&host);
    AddAccounts(form);
    form.FormShow();
    EXPECT_EQ(form.NextGrid_IDLIST.rowCount(), 3);
    // The combo box lists a leading placeholder item and then each account id in grid order.
    EXPECT_EQ(form.ID_ComboBox.items(), (QStringList{QStringLiteral("아이디 선택"), QStringLiteral("alpha"),
                                                     QStringLiteral("beta"), QStringLiteral("gamma")}));
    EXPECT_TRUE(form.Button12.enabled());
    EXPECT_TRUE(form.Button13.enabled());
    EXPECT_TRUE(form.Button18.enabled());
}

TEST(AccountInstance, RowTwoLeavesOnlyTheSecondAccountAndLocksTheList) {
    velbrin::testing::FakeHost host;
    // Row 2 counts from 1: of alpha, beta and gamma it keeps beta.
    const CommandLine line = ParseCommandLine(Args({"first", "2"}));
    ASSERT_TRUE(line.error.isEmpty());
    TForm3 form(line.options);
    form.setHost(&host);
    AddAccounts(form);
    form.FormShow();
    ASSERT_EQ(form.NextGrid_IDLIST.rowCount(), 1);
    EXPECT_EQ(form.NextGrid_IDLIST.cell(1, 0), QStringLiteral("beta"));
    EXPECT_EQ(form.ID_ComboBox.items(), (QStringList{QStringLiteral("아이디 선택"), QStringLiteral("beta")}));
    // The placeholder stays selected, and Button12, Button13 and Button18 are disabled, so the
    // one-account list cannot be changed.
    EXPECT_EQ(form.ID_ComboBox.selected(), 0);
    EXPECT_FALSE(form.Button12.enabled());
    EXPECT_FALSE(form.Button13.enabled());
    EXPECT_FALSE(form.Button18.enabled());
}

TEST(AccountInstance, RowBeyondTheListLeavesNoAccount) {
    // Row 9 is beyond the three accounts: every row is removed and only the placeholder remains.
    TForm3 form(ParseCommandLine(Args({"first", "9"})).options);
    velbrin::testing::FakeHost host;
    form.setHost(&host);
    AddAccounts(form);
    form.FormShow();
    EXPECT_EQ(form.NextGrid_IDLIST.rowCount(), 0);
    EXPECT_EQ(form.ID_ComboBox.items(), QStringList{QStringLiteral("아이디 선택")});
    EXPECT_FALSE(form.Button12.enabled());
}

TEST(ServiceAddresses, ConnectionReuseIsOffUnlessTheIniFileTurnsItOn) {
    QTemporaryDir data;
    const QString iniPath = QDir(data.path()).filePath(QStringLiteral("Velbrin5.ini"));
    ProgramOptions sandbox;
    sandbox.sandboxUrl = QStringLiteral("http://127.0.0.1:7000");
    // This first call also writes Velbrin5.ini into the empty folder; the block below reads that
    // file.
    EXPECT_FALSE(EndpointsFor(ProgramOptions{}, data.path()).ReuseConnections);
    {
        QFile ini(iniPath);
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        // The written [Network] section must hold exactly these four keys, in this order, with
        // their default values.
        const QByteArray text = ini.readAll();  // written for the user, keys in order of name
        EXPECT_TRUE(text.contains(
            "[Network]\nBatchBids=false\nConcurrency=1\nRequestsPerSecond=10\nReuseConnections=false\n"));
    }
    // The written file is deleted so that the next file holds only the line under test.
    QFile::remove(iniPath);
    {
        QFile ini(iniPath);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Network]\nReuseConnections=true\n");
    }
    EXPECT_TRUE(EndpointsFor(ProgramOptions{}, data.path()).ReuseConnections);
    // The sandbox option does not override the ini file's network settings: reuse follows the file
    // for both.
    EXPECT_TRUE(EndpointsFor(sandbox, data.path()).ReuseConnections);
    EXPECT_FALSE(EndpointsFor(sandbox, data.path()).BatchBids);
    {
        QFile ini(iniPath);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Network]\nBatchBids=true\n");
    }
    EXPECT_TRUE(EndpointsFor(ProgramOptions{}, data.path()).BatchBids);
    EXPECT_TRUE(EndpointsFor(sandbox, data.path()).BatchBids);
}

// The default of 10 is written into the ini file. "4.5" and "0" are kept as written; "fast" and
// "-3" fall back to 10, for plain and sandbox options alike.
TEST(ServiceAddresses, RequestBudgetIsTenASecondUnlessTheIniFileSaysOtherwise) {
    QTemporaryDir data;
    const QString iniPath = QDir(data.path()).filePath(QStringLiteral("Velbrin5.ini"));
    ProgramOptions sandbox;
    sandbox.sandboxUrl = QStringLiteral("http://127.0.0.1:7000");
    EXPECT_EQ(EndpointsFor(ProgramOptions{}, data.path()).RequestsPerSecond, 10);
    {
        QFile ini(iniPath);
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ini.readAll().contains("RequestsPerSecond=10"));  // written for the user
    }
    EXPECT_EQ(EndpointsFor(sandbox, data.path()).RequestsPerSecond, 10);  // the demo keeps the budget
    const struct {
        const char* value;
        double expected;
    } cases[] = {{"4.5", 4.5}, {"0", 0}, {"fast", 10}, {"-3", 10}};
    for (const auto& c : cases) {
        QFile::remove(iniPath);
        {
            QFile ini(iniPath);
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QByteArray("[Network]\nRequestsPerSecond=") + c.value + "\n");
        }
        EXPECT_EQ(EndpointsFor(ProgramOptions{}, data.path()).RequestsPerSecond, c.expected) << c.value;
        EXPECT_EQ(EndpointsFor(sandbox, data.path()).RequestsPerSecond, c.expected) << c.value;
    }
}

// The default is 1. "0", "-2" and "many" fall back to 1, and "1000" is capped at
// Endpoints::kMaxConcurrency.
TEST(ServiceAddresses, ConcurrencyIsOneUnlessTheIniFileSaysOtherwise) {
    QTemporaryDir data;
    const QString iniPath = QDir(data.path()).filePath(QStringLiteral("Velbrin5.ini"));
    ProgramOptions sandbox;
    sandbox.sandboxUrl = QStringLiteral("http://127.0.0.1:7000");
    EXPECT_EQ(EndpointsFor(ProgramOptions{}, data.path()).Concurrency, 1);
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"8", 8}, {"1", 1}, {"0", 1}, {"-2", 1}, {"many", 1}, {"1000", Endpoints::kMaxConcurrency}};
    for (const auto& c : cases) {
        QFile::remove(iniPath);
        {
            QFile ini(iniPath);
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write(QByteArray("[Network]\nConcurrency=") + c.value + "\n");
        }
        EXPECT_EQ(EndpointsFor(ProgramOptions{}, data.path()).Concurrency, c.expected) << c.value;
        EXPECT_EQ(EndpointsFor(sandbox, data.path()).Concurrency, c.expected) << c.value;
    }
}

TEST(ServiceAddresses, SandboxOptionPointsEveryAddressThereAndKeepsTheConfiguredCaFile) {
    QTemporaryDir data;
    {
        QFile ini(QDir(data.path()).filePath(QStringLiteral("Velbrin5.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The file sets only CaFile and the home address; the sandbox case shows which of the two
        // it replaces.
        ini.write("[Endpoints]\nCaFile=/ca/test.pem\nAdCenterHomeUrl=https://home.example\n");
    }
    ProgramOptions plain;
    EXPECT_EQ(EndpointsFor(plain, data.path()).AdCenterHomeUrl, QStringLiteral("https://home.example"));
    ProgramOptions sandbox;
    sandbox.sandboxUrl = QStringLiteral("http://127.0.0.1:7000/");
    const Endpoints e = EndpointsFor(sandbox, data.path());
    // The sandbox address's trailing '/' is dropped for the home address, and the API and region
    // addresses start with the sandbox address.
    EXPECT_EQ(e.AdCenterHomeUrl, QStringLiteral("http://127.0.0.1:7000"));
    EXPECT_TRUE(e.AdManageApiBase.startsWith(QStringLiteral("http://127.0.0.1:7000")));
    EXPECT_TRUE(e.VendorRegionCodeUrl.startsWith(QStringLiteral("http://127.0.0.1:7000/")));
    // The CA file from the ini file is kept while the sandbox option is in use.
    EXPECT_EQ(e.CaFile, QStringLiteral("/ca/test.pem"));
}
