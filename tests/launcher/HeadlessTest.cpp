// Velbrin_launcher --headless as a process, copied into its own folder as a user installs it: the
// log on standard output, exit status 0 only when the verified program was started.
#include "tests/launcher/LauncherFixture.h"

#include <QProcess>

namespace velbrin::testing {
namespace {

class HeadlessLauncher : public LauncherTest {
  protected:
    struct Run {
        int exitCode = -1;
        QString out, err;
    };
    Run launch(const QStringList& arguments) {
        const QString program = file(QStringLiteral("Velbrin_launcher"));
        if (!QFileInfo::exists(program)) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(LAUNCHER_PROGRAM), program));
        }
        QProcess process;
        process.setWorkingDirectory(home_.path());
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(60000)) << process.errorString().toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
};

TEST_F(HeadlessLauncher, UpdatesAndStartsTheProgramBesideIt) {
    const Run run = launch({QStringLiteral("--headless"), QStringLiteral("--sandbox"), base(),
                            QStringLiteral("--key-file"), keys_.publicFile});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("] Download completed successfully.\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("] Started: ") + programPath() + QLatin1Char('\n')))
        << run.out.toStdString();
    ASSERT_TRUE(WaitStarted());
    EXPECT_EQ(startRecord(), (QStringList{QStringLiteral("new"), QStringLiteral("0")}));
    EXPECT_EQ(recordedVersion(), QStringLiteral("24.1.0"));
}

TEST_F(HeadlessLauncher, SaysWhyNothingWasStarted) {
    const Run noKey = launch({QStringLiteral("--headless"), QStringLiteral("--sandbox"), base()});
    EXPECT_EQ(noKey.exitCode, 1);
    EXPECT_TRUE(noKey.err.startsWith(QStringLiteral("Velbrin_launcher: No release key is configured")))
        << noKey.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(programPath()));

    release([](sandbox::Release& r) { r.fileName = "../Velbrin5"; });
    const Run traversal = launch({QStringLiteral("--headless"), QStringLiteral("--sandbox"), base(),
                                  QStringLiteral("--key-file"), keys_.publicFile});
    EXPECT_EQ(traversal.exitCode, 1);
    EXPECT_TRUE(
        traversal.err.startsWith(QStringLiteral("Velbrin_launcher: Refused file name \"../Velbrin5\"")));
    EXPECT_EQ(downloadRequests(), 0);

    const Run wrong =
        launch({QStringLiteral("--headless"), QStringLiteral("--sandbox"), QStringLiteral("ftp://x")});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("usage: Velbrin_launcher")));
}

// A version answer that names the account list, with a release signed the old way (over its bytes only):
// the file stays as it was, byte for byte, and the launcher ends with a failure.
TEST_F(HeadlessLauncher, AnAnswerNamingADataFileLeavesItUntouched) {
    const QString accounts = file(QStringLiteral("naver_IdList.txt"));
    const QByteArray before(
        "\xFF\xFE"
        "T\0R\0U\0E\0,\0i\0d\0",
        16);
    {
        QFile f(accounts);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    release([](sandbox::Release& r) {
        r.fileName = "naver_IdList.txt";
        r.bytesOnlySignature = true;
    });
    const Run run = launch({QStringLiteral("--headless"), QStringLiteral("--sandbox"), base(),
                            QStringLiteral("--key-file"), keys_.publicFile});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Refused file name \"naver_IdList.txt\"")))
        << run.err.toStdString();
    EXPECT_EQ(contents(accounts), before);
    EXPECT_EQ(downloadRequests(), 0);
}

}  // namespace
}  // namespace velbrin::testing
