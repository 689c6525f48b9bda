// Velbrin5 as a process on a desktop session with GNOME Keyring (tests/support/with-keyring): where each
// [Security] PasswordKey setting puts the key of an added account, with and without a Secret Service on the
// bus; an old key file moved in by the first start and the account still signing in; a lost entry ending
// a headless run with its reason.
#include "sandbox/Sandbox.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/StdText.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

using velbrin::testing::ProgramRun;
using velbrin::testing::Q;

namespace {

using namespace velbrin;

// The temporary home serves as HOME and XDG_CONFIG_HOME, so the key folder is config/Velbrin5
// inside it, apart from the data folder.
class KeyringProgram : public ::testing::Test {
  protected:
    QTemporaryDir home;
    QString dataDir = home.filePath(QStringLiteral("data"));
    QString keyFolder = QDir(home.filePath(QStringLiteral("config"))).filePath(QStringLiteral("Velbrin5"));

    void SetUp() override {
        // Ignoring SIGPIPE keeps a write of input to a child that has already exited from ending
        // the test process.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(QDir().mkpath(dataDir));
    }
    // Rewrites the settings file with only the PasswordKey line under [Security].
    void Setting(const char* value) const {
        QFile ini(QDir(dataDir).filePath(QStringLiteral("Velbrin5.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QByteArray("[Security]\nPasswordKey=") + value + '\n');
    }
    // `bus`: false runs it where no session bus answers, as a service or a container does.
    ProgramRun Velbrin5(const QStringList& arguments, const QByteArray& input = {}, bool bus = true) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), home.path());
        // Pointing the session bus at a socket path nobody created makes every bus connection
        // fail.
        if (!bus)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-bus")));
        return velbrin::testing::RunProgram(QStringLiteral(VELBRIN5_PROGRAM), arguments, env, input, 300000);
    }
    ProgramRun AddAdvertiser(bool bus = true) const {
        // The password is fed on standard input, followed by a newline.
        return Velbrin5({QStringLiteral("--data-dir"), dataDir, QStringLiteral("--add-account"),
                         Q(sandbox::kAdvertiserLoginId), QStringLiteral("0")},
                        QByteArray(sandbox::kAdvertiserPassword) + '\n', bus);
    }
    ProgramRun ListCampaigns(const sandbox::Server& server) const {
        return Velbrin5({QStringLiteral("--headless"), QStringLiteral("--data-dir"), dataDir,
                         QStringLiteral("--sandbox"), Q(server.baseUrl()), QStringLiteral("--account"),
                         Q(sandbox::kAdvertiserLoginId), QStringLiteral("--list")});
    }
    // Marker is expected exactly when the key went to the keyring, and KeyFile exactly when it
    // went to the file.
    bool KeyFile() const { return QFile::exists(QDir(keyFolder).filePath(QStringLiteral("password.key"))); }
    bool Marker() const {
        return QFile::exists(QDir(keyFolder).filePath(QStringLiteral("password.key.keyring")));
    }
};

}  // namespace

TEST_F(KeyringProgram, EachSettingPutsTheKeyOfAnAddedAccountWhereItSays) {
    const struct {
        const char* setting;
        bool bus;
        int exitCode;
        bool keyFile, inKeyring;
        const char* says;
    } cases[] = {
        {"auto", true, 0, false, true, "added to"},
        {"keyring", true, 0, false, true, "added to"},
        {"file", true, 0, true, false, "added to"},
        // No Secret Service on the bus: auto falls back to the key file, keyring says why it cannot.
        {"auto", false, 0, true, false, "added to"},
        {"keyring", false, 1, false, false, "no Secret Service"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.bus ? " with a keyring" : " without a bus"));
        // Each case starts with no key folder and no account list, so a key left by the case
        // before cannot count. The keyring entry is removed only where the bus answers.
        QDir(keyFolder).removeRecursively();
        QFile::remove(QDir(dataDir).filePath(QStringLiteral("naver_IdList.txt")));
        if (c.bus) velbrin::testing::DeleteKeyringEntry(keyFolder);
        Setting(c.setting);
        const ProgramRun run = AddAdvertiser(c.bus);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(QString(run.out + run.err).contains(QString::fromUtf8(c.says)))
            << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(KeyFile(), c.keyFile);
        EXPECT_EQ(Marker(), c.inKeyring);
        if (c.bus) {
            // The keyring itself can be queried only with a bus.
            EXPECT_EQ(velbrin::testing::KeyringHasEntry(keyFolder), c.inKeyring);
        }
    }
}

TEST_F(KeyringProgram, AnOldKeyFileMovesInAtTheFirstStartAndTheAccountStillSignsIn) {
    sandbox::Server server;
    ASSERT_TRUE(server.start());
    // The file setting leaves a key file; removing the settings file then brings back the default
    // auto for the headless run.
    Setting("file");
    ASSERT_EQ(AddAdvertiser().exitCode, 0);
    ASSERT_TRUE(KeyFile());
    QFile::remove(QDir(dataDir).filePath(QStringLiteral("Velbrin5.ini")));  // auto, the default

    const ProgramRun run = ListCampaigns(server);
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("signed in as %1").arg(Q(sandbox::kAdvertiserLoginId))))
        << run.out.toStdString();
    // The run moves the key into the keyring, removes the file and leaves the marker, and signing
    // in still succeeds.
    EXPECT_FALSE(KeyFile()) << "the key file stayed after the move";
    EXPECT_TRUE(Marker());
    EXPECT_TRUE(velbrin::testing::KeyringHasEntry(keyFolder));
    server.stop();
}

TEST_F(KeyringProgram, ALostEntryEndsTheHeadlessRunWithItsReason) {
    sandbox::Server server;
    ASSERT_TRUE(server.start());
    // No setting is written, so the account is added under the default and its key goes to the
    // keyring.
    ASSERT_EQ(AddAdvertiser().exitCode, 0);
    ASSERT_TRUE(velbrin::testing::DeleteKeyringEntry(keyFolder));

    const ProgramRun run = ListCampaigns(server);
    // With the entry gone the run ends with exit code 1 before signing in, naming the account and
    // the keyring in its error.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(
        QStringLiteral("the stored password of %1 cannot be read: ").arg(Q(sandbox::kAdvertiserLoginId))))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("keyring"))) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(QStringLiteral("signed in as"))) << run.out.toStdString();
    // No new key file is made to replace the lost one.
    EXPECT_FALSE(KeyFile()) << "a new key was made over the lost one";
    server.stop();
}
