// The service's password through systemd's credentials: a headless run started with
// $CREDENTIALS_DIRECTORY holding "password" adds its account from it (a data folder without a list), or
// replaces a stored password that no longer signs in, and then signs in; an empty credential is refused.
#include "sandbox/Sandbox.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/StdText.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>

using velbrin::testing::Q;

namespace {

using namespace velbrin;

// Each test gets its own sandbox server and a temporary home holding the data and credentials
// folders, which QTemporaryDir removes with the fixture.
class ServiceCredential : public ::testing::Test {
  protected:
    sandbox::Server server;
    QTemporaryDir home;
    QString dataDir, credentials;

    void SetUp() override {
        // SIGPIPE is ignored so that writing input to a child that has already exited does not end
        // the test process.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(home.isValid());
        dataDir = home.filePath(QStringLiteral("data"));
        credentials = home.filePath(QStringLiteral("credentials"));
        // Only the credentials folder is made. The data folder is left absent, so the first run
        // sees no account list.
        ASSERT_TRUE(QDir().mkpath(credentials));
    }
    void TearDown() override { server.stop(); }

    void WriteCredential(const QByteArray& content) const {
        QFile file(QDir(credentials).filePath(QStringLiteral("password")));
        // Truncate makes each write replace the previous credential completely.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    using Run = velbrin::testing::ProgramRun;
    // HOME and XDG_CONFIG_HOME point into the temporary home so that each test has its own
    // configuration. CREDENTIALS_DIRECTORY is set only when withCredentials is true, and each run
    // is allowed 300000 ms.
    Run Velbrin5(const QStringList& arguments, const QByteArray& input, bool withCredentials) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), home.path());
        if (withCredentials) env.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials);
        return velbrin::testing::RunProgram(QStringLiteral(VELBRIN5_PROGRAM), arguments, env, input, 300000);
    }
    Run ListCampaigns() const {
        // A headless run against this test's sandbox, for the advertiser's account, with --list
        // and the credentials folder given.
        return Velbrin5({QStringLiteral("--headless"), QStringLiteral("--data-dir"), dataDir,
                         QStringLiteral("--sandbox"), Q(server.baseUrl()), QStringLiteral("--account"),
                         Q(sandbox::kAdvertiserLoginId), QStringLiteral("--list")},
                        {}, true);
    }
    // The account list file's bytes: the password never stands there in the clear.
    QByteArray ListFile() const {
        QFile file(QDir(dataDir).filePath(QStringLiteral("naver_IdList.txt")));
        // A missing file yields an empty array, which the empty-credential test takes to mean that
        // no list was written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(ServiceCredential, AddsTheAccountFromTheCredentialAndSignsIn) {
    // The trailing newline must be removed before use, or the sign-in checked below could not
    // succeed.
    WriteCredential(QByteArray(sandbox::kAdvertiserPassword) + '\n');
    const Run run = ListCampaigns();
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("account %1 added from the service's password credential")
                                     .arg(Q(sandbox::kAdvertiserLoginId))))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("signed in as %1").arg(Q(sandbox::kAdvertiserLoginId))))
        << run.out.toStdString();
    const QByteArray list = ListFile();
    ASSERT_FALSE(list.isEmpty());
    // The list file is read as UTF-16 in host byte order at two bytes per character, and an odd
    // final byte is dropped.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(list.constData()), list.size() / 2);
    EXPECT_TRUE(text.contains(Q(sandbox::kAdvertiserLoginId)));
    // The password must appear in none of the list file, the standard output or the standard
    // error.
    EXPECT_FALSE(text.contains(Q(sandbox::kAdvertiserPassword)));
    EXPECT_FALSE(run.out.contains(Q(sandbox::kAdvertiserPassword)));
    EXPECT_FALSE(run.err.contains(Q(sandbox::kAdvertiserPassword)));
}

TEST_F(ServiceCredential, ReplacesAStoredPasswordThatNoLongerSignsIn) {
    // A first run without credentials adds the account with an old password read from standard
    // input.
    const Run added = Velbrin5({QStringLiteral("--data-dir"), dataDir, QStringLiteral("--add-account"),
                                Q(sandbox::kAdvertiserLoginId), QStringLiteral("0")},
                               "an-old-password\n", false);
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    // A "\r\n" ending must be removed as well for the sign-in to succeed.
    WriteCredential(QByteArray(sandbox::kAdvertiserPassword) + "\r\n");
    const Run run = ListCampaigns();
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(
        run.out.contains(QStringLiteral("account %1: password updated from the service's password credential")
                             .arg(Q(sandbox::kAdvertiserLoginId))))
        << run.out.toStdString();
    // The next start finds the password stored already.
    const Run again = ListCampaigns();
    ASSERT_EQ(again.exitCode, 0) << again.out.toStdString() << again.err.toStdString();
    // The third run signs in with the stored password, so no message mentions the credential.
    EXPECT_FALSE(again.out.contains(QStringLiteral("from the service's password credential")))
        << again.out.toStdString();
}

TEST_F(ServiceCredential, AnEmptyCredentialIsRefusedNotTakenForAPassword) {
    // A credential holding only a newline counts as empty: the exit code is 2, the reason goes to
    // standard error, and no list file is written.
    WriteCredential("\n");
    const Run run = ListCampaigns();
    EXPECT_EQ(run.exitCode, 2) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("the password credential is empty")))
        << run.err.toStdString();
    EXPECT_TRUE(ListFile().isEmpty());
}

}  // namespace
