// Velbrin_launcher --headless as a process, copied into its own folder as a user installs it: the
// log on standard output, exit status 0 only when the verified program was started.
#include "tests/launcher/LauncherFixture.h"

#include <unistd.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

namespace velbrin::testing {
namespace {

// Runs the real launcher binary as a child process, so the tests see only what a user sees: the
// exit status, the log on standard output and the final message on standard error.
class HeadlessLauncher : public LauncherTest {
  protected:
    struct Run {
        int exitCode = -1;
        QString out, err;
    };
    // Without `at`, the binary is copied into the app folder as Velbrin_launcher, beside the
    // program it installs; with `at`, it goes to that path. The copy is made only when nothing is
    // there yet, so a second launch in the same test reuses the first copy.
    Run launch(const QStringList& arguments, const QString& at = {},
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        const QString program = at.isEmpty() ? file(QStringLiteral("Velbrin_launcher")) : at;
        if (!QFileInfo::exists(program)) {
            EXPECT_TRUE(QFile::copy(QStringLiteral(LAUNCHER_PROGRAM), program));
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        // The working directory is the temporary home, not the app folder, so the launcher cannot
        // rely on its current directory to find the folder it updates.
        process.setWorkingDirectory(home_.path());
        process.start(program, arguments);
        // Waits up to 60 seconds. On a timeout the failure carries QProcess's error text, and the
        // exit code and whatever output exists are still returned.
        EXPECT_TRUE(process.waitForFinished(60000)) << process.errorString().toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }
    // ASSERT_TRUE in a void helper returns only from the helper, not from the test. The file is
    // closed when `f` leaves scope, before the launcher reads it.
    static void Write(const QString& path, const QString& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
};

// The full headless path: version answer, download, check against the test key, start. The record
// shows tag "new" with zero arguments, and the INI holds 24.1.0.
TEST_F(HeadlessLauncher, UpdatesAndStartsTheProgramBesideIt) {
    const Run run = launch({QStringLiteral("--headless"), QStringLiteral("--sandbox"), base(),
                            QStringLiteral("--key-file"), keys_.publicFile});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Log lines on standard output carry a bracketed prefix, so each match begins at "] " and ends
    // at the newline.
    EXPECT_TRUE(run.out.contains(QStringLiteral("] Download completed successfully.\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("] Started: ") + programPath() + QLatin1Char('\n')))
        << run.out.toStdString();
    // The started script may still be writing started.txt when the launcher exits, so WaitStarted
    // polls for up to 10 seconds.
    ASSERT_TRUE(WaitStarted());
    EXPECT_EQ(startRecord(), (QStringList{QStringLiteral("new"), QStringLiteral("0")}));
    EXPECT_EQ(recordedVersion(), QStringLiteral("24.1.0"));
}

// Each refusal has its own exit status: 1 when a run is refused for its key or its release, 2 for
// arguments the launcher will not take.
TEST_F(HeadlessLauncher, SaysWhyNothingWasStarted) {
    const Run noKey = launch({QStringLiteral("--headless"), QStringLiteral("--sandbox"), base()});
    EXPECT_EQ(noKey.exitCode, 1);
    EXPECT_TRUE(noKey.err.startsWith(QStringLiteral("Velbrin_launcher: No release key is configured")))
        << noKey.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(programPath()));

    // A file name that steps out of the folder is refused from the version answer alone, so the
    // download counter stays at 0.
    release([](sandbox::Release& r) { r.fileName = "../Velbrin5"; });
    const Run traversal = launch({QStringLiteral("--headless"), QStringLiteral("--sandbox"), base(),
                                  QStringLiteral("--key-file"), keys_.publicFile});
    EXPECT_EQ(traversal.exitCode, 1);
    EXPECT_TRUE(
        traversal.err.startsWith(QStringLiteral("Velbrin_launcher: Refused file name \"../Velbrin5\"")));
    EXPECT_EQ(downloadRequests(), 0);

    // A sandbox address with an ftp scheme counts as a usage error, status 2, and the usage text
    // is printed.
    const Run wrong =
        launch({QStringLiteral("--headless"), QStringLiteral("--sandbox"), QStringLiteral("ftp://x")});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("usage: Velbrin_launcher")));
}

// A version answer that names the account list, with a release signed the old way (over its bytes only):
// the file stays as it was, byte for byte, and the launcher ends with a failure.
TEST_F(HeadlessLauncher, AnAnswerNamingADataFileLeavesItUntouched) {
    const QString accounts = file(QStringLiteral("naver_IdList.txt"));
    // The explicit length of 16 is needed because the literal holds zero bytes, and the
    // pointer-only constructor would stop at the first of them.
    const QByteArray before(
        "\xFF\xFE"
        "T\0R\0U\0E\0,\0i\0d\0",
        16);
    {
        QFile f(accounts);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    // Even with a signature that checks out over the bytes alone, the name is refused before any
    // download. The file is then compared byte for byte with what was written.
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

// A server that sends the program a byte a second: the launcher ends on the download's deadline with the
// reason on standard error and a non-zero exit, instead of waiting for ever.
TEST_F(HeadlessLauncher, ADownloadThatNeverEndsEndsTheLauncherWithAClearMessage) {
    // 10 KiB sent at one byte per 1000 ms would take about 10240 seconds. The 3-second deadline
    // ends it, and the 30-second bound on the elapsed time shows that the deadline, not the
    // 60-second wait in launch, ended the run.
    release([](sandbox::Release& r) {
        r.program = RecordingProgram("new", 10 * 1024);
        r.paceBytes = 1;
        r.paceMs = 1000;
    });
    // The INI goes into the app folder before launch, because launch copies the launcher there and
    // the launcher reads its settings beside itself.
    Write(file(QStringLiteral("Velbrin_launcher.ini")),
          QStringLiteral("[Launcher]\nDownloadDeadlineSeconds=3\n"));
    QElapsedTimer took;
    took.start();
    const Run run = launch({QStringLiteral("--headless"), QStringLiteral("--sandbox"), base(),
                            QStringLiteral("--key-file"), keys_.publicFile});
    EXPECT_LT(took.elapsed(), 30000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("Velbrin_launcher: Not started")));
    EXPECT_TRUE(run.err.contains(QStringLiteral("(update: Error downloading file: ")));
    EXPECT_TRUE(run.err.contains(QStringLiteral("timed out"))) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(programPath()));
}

// A packaged launcher (in a system folder, run by root) works in the user's data folder: its settings and
// the program's alert settings come from there, so a refused release reaches the webhook.
TEST_F(HeadlessLauncher, APackagedLauncherSendsItsAlertsFromTheFolderItWorksIn) {
    // Skipped, not failed, when the test is not run as root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: a system folder the launcher may write in";
    QTemporaryDir system(QStringLiteral("/var/tmp/velbrin-launcher-XXXXXX"));
    ASSERT_TRUE(system.isValid());
    const QString xdg = home_.filePath(QStringLiteral("xdg"));
    const QString data = xdg + QStringLiteral("/Velbrin5");
    ASSERT_TRUE(QDir().mkpath(data));
    // The webhook server uses TLS with certificates made for the test. The launcher INI in the
    // data folder names their CA, so the alert can reach that server only if the launcher reads
    // that INI.
    const sandbox::TestCertificates certs = sandbox::MakeTestCertificates();
    sandbox::Options options;
    options.certFile = certs.certFile;
    options.keyFile = certs.keyFile;
    sandbox::Server hooks(options);
    ASSERT_TRUE(hooks.start());
    Write(data + QStringLiteral("/Velbrin5.ini"),
          QStringLiteral("[Alerts]\nWebhookUrl=") + Q(hooks.baseUrl()) +
              QLatin1String(sandbox::kWebhookPath) + QLatin1Char('\n'));
    Write(data + QStringLiteral("/Velbrin_launcher.ini"),
          QStringLiteral("[Launcher]\nCaFile=") + Q(certs.caFile) + QLatin1Char('\n'));
    // A refused release name is the simplest way to make the launcher raise a release-refused
    // alert.
    release([](sandbox::Release& r) { r.fileName = "../Velbrin5"; });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // XDG_DATA_HOME points at the test's own folder, so the data folder resolves to xdg/Velbrin5
    // and not to the real user's.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), xdg);
    const Run run = launch({QStringLiteral("--headless"), QStringLiteral("--sandbox"), base(),
                            QStringLiteral("--key-file"), keys_.publicFile},
                           system.filePath(QStringLiteral("Velbrin_launcher")), environment);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Refused file name"))) << run.err.toStdString();
    const auto posted = hooks.webhooks();
    // Exactly one post. On a failure the launcher's log is printed, to show where the alert went
    // instead.
    ASSERT_EQ(posted.size(), 1u) << run.out.toStdString();
    EXPECT_NE(posted[0].find("\"kind\":\"release-refused\""), std::string::npos) << posted[0];
    // No settings file appears beside the system copy: the launcher works from the data folder and
    // writes nothing into its own folder.
    EXPECT_FALSE(QFileInfo::exists(system.filePath(QStringLiteral("Velbrin_launcher.ini"))));
    hooks.stop();
}

}  // namespace
}  // namespace velbrin::testing
