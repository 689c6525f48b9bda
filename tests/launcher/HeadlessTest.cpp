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

}  // namespace
}  // namespace velbrin::testing
