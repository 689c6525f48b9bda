// The launcher's settings file and command line: the real addresses by default, written out for the
// user to see; the sandbox and key options applied over them.
#include "launcher/LauncherSettings.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace velbrin::testing {
namespace {

using launcher::LauncherOptions;
using launcher::ParseLauncherCommandLine;

TEST(LauncherSettings, AFirstStartWritesTheDefaultsWithNoKey) {
    QTemporaryDir folder;
    // With empty options on an empty folder, SettingsFor falls back to built-in defaults.
    const launcher::LauncherSettings s = launcher::SettingsFor(LauncherOptions(), folder.path());
    EXPECT_EQ(s.VendorVersionInfoUrl, QStringLiteral("http://velbrin.co.kr/ver_info_new5.php"));
    EXPECT_TRUE(s.ReleaseKeyFile.isEmpty());
    const QSettings ini(folder.filePath(QStringLiteral("Velbrin_launcher.ini")), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Launcher/VendorVersionInfoUrl")).toString(), s.VendorVersionInfoUrl);
    // The key entry is written even though it is empty, so the user finds it in the file to fill
    // in.
    EXPECT_TRUE(ini.contains(QStringLiteral("Launcher/ReleaseKeyFile")));
    // 512 * 1024 * 1024 is 536870912 bytes, the default cap on a download.
    EXPECT_EQ(ini.value(QStringLiteral("Launcher/MaxDownloadBytes")).toLongLong(), 512 * 1024 * 1024);
    // The one file it installs, and how long a transfer may stall or the version answer take.
    EXPECT_EQ(s.ProgramFile, QStringLiteral("Velbrin5"));
    EXPECT_EQ(ini.value(QStringLiteral("Launcher/ProgramFile")).toString(), QStringLiteral("Velbrin5"));
    EXPECT_EQ(ini.value(QStringLiteral("Launcher/StallSeconds")).toInt(), 30);
    EXPECT_EQ(ini.value(QStringLiteral("Launcher/VersionDeadlineSeconds")).toInt(), 60);
}

TEST(LauncherSettings, AConfiguredKeyIsFoundBesideTheLauncherAndOptionsGoOverTheFile) {
    QTemporaryDir folder;
    {
        QSettings ini(folder.filePath(QStringLiteral("Velbrin_launcher.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Launcher/ReleaseKeyFile"), QStringLiteral("keys/release.pub.pem"));
        ini.setValue(QStringLiteral("Launcher/MaxDownloadBytes"), 1000);
    }
    const launcher::LauncherSettings s = launcher::SettingsFor(LauncherOptions(), folder.path());
    // A relative key path from the INI is resolved against the launcher's folder, so
    // keys/release.pub.pem becomes a path inside that folder.
    EXPECT_EQ(s.ReleaseKeyFile, QDir(folder.path()).filePath(QStringLiteral("keys/release.pub.pem")));
    EXPECT_EQ(s.MaxDownloadBytes, 1000);

    LauncherOptions options;
    options.sandboxUrl = QStringLiteral("http://127.0.0.1:8080/");
    options.keyFile = QStringLiteral("/etc/other.pem");
    // Options given on the command line win over the file. The sandbox URL replaces the version
    // address with its /vendor/version path, and the absolute key file is used as given.
    const launcher::LauncherSettings o = launcher::SettingsFor(options, folder.path());
    EXPECT_EQ(o.VendorVersionInfoUrl, QStringLiteral("http://127.0.0.1:8080/vendor/version"));
    EXPECT_EQ(o.ReleaseKeyFile, QStringLiteral("/etc/other.pem"));
}

TEST(LauncherSettings, WorksInItsOwnFolderWhenWritableElseInTheUserDataFolder) {
    QTemporaryDir tmp;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is pointed into the temporary folder so any fallback lands there. It is put
    // back at the end so later tests see the environment as it was.
    qputenv("XDG_DATA_HOME", tmp.filePath(QStringLiteral("data")).toUtf8());
    EXPECT_EQ(launcher::LauncherFolder(tmp.path()), tmp.path());
    // Below a plain file nothing can be created, even by root: an installed launcher's /usr/bin.
    QFile plain(tmp.filePath(QStringLiteral("file")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A path below a plain file can never be created, so LauncherFolder falls back to a Velbrin5
    // folder under the data home.
    EXPECT_EQ(launcher::LauncherFolder(tmp.filePath(QStringLiteral("file/bin"))),
              tmp.filePath(QStringLiteral("data/Velbrin5")));
    if (saved.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

TEST(LauncherCommandLine, KnowsItsThreeOptionsAndNothingElse) {
    // --sandbox and --key-file each take the following argument as their value, while --headless
    // takes none.
    const LauncherOptions ok = ParseLauncherCommandLine(
        {QStringLiteral("--headless"), QStringLiteral("--sandbox"), QStringLiteral("https://localhost:1/"),
         QStringLiteral("--key-file"), QStringLiteral("k.pem")});
    EXPECT_TRUE(ok.error.isEmpty());
    EXPECT_TRUE(ok.headless);
    EXPECT_EQ(ok.sandboxUrl, QStringLiteral("https://localhost:1/"));
    EXPECT_EQ(ok.keyFile, QStringLiteral("k.pem"));
    EXPECT_FALSE(ParseLauncherCommandLine({}).headless);

    // Each list must be refused: a bare word, --sandbox with no value, an ftp scheme, an address
    // without a scheme, an empty key file, and an option the parser does not know.
    const QStringList wrong[] = {{QStringLiteral("Velbrin5")},
                                 {QStringLiteral("--sandbox")},
                                 {QStringLiteral("--sandbox"), QStringLiteral("ftp://127.0.0.1/")},
                                 {QStringLiteral("--sandbox"), QStringLiteral("127.0.0.1:8080")},
                                 {QStringLiteral("--key-file"), QString()},
                                 {QStringLiteral("--data-dir"), QStringLiteral("/tmp")}};
    for (const QStringList& args : wrong)
        EXPECT_FALSE(ParseLauncherCommandLine(args).error.isEmpty())
            << args.join(QLatin1Char(' ')).toStdString();
}

}  // namespace
}  // namespace velbrin::testing
