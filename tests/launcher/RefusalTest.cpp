// What the launcher refuses: unusable answers and file names before anything is downloaded, downloads
// that are cut, too large or not signed by the vendor, and programs that no longer match their
// signature. A refused update leaves the previous program, its signature and the recorded version.
#include "common/Alerts.h"
#include "tests/launcher/LauncherFixture.h"

#include <vector>

namespace velbrin::testing {
namespace {

// One row of the table: the raw answer the sandbox serves, and the text the refusal reason must
// start with.
struct RefusedAnswer {
    const char* name;
    std::string answer;  // "{base}" stands for the sandbox's address
    const char* logged;
};

// Replaces each occurrence of the 6-character placeholder with the sandbox address, searching
// again from the start after each replacement.
std::string WithBase(std::string text, const std::string& base) {
    for (std::size_t at; (at = text.find("{base}")) != std::string::npos;) text.replace(at, 6, base);
    return text;
}

// A usable answer has exactly three "|"-separated fields: version, address, file name. Two fields,
// four fields or an empty answer fail the parse. An ftp or file scheme, or no address at all, is
// refused as an address.
TEST_F(LauncherTest, UnusableAnswersAreRefusedBeforeAnyDownload) {
    const RefusedAnswer cases[] = {
        {"two fields", "24.1.0|{base}/vendor/download/Velbrin5\n",
         "Unexpected number of parts in input string."},
        {"four fields", "24.1.0|{base}/vendor/download/Velbrin5|Velbrin5|x\n",
         "Unexpected number of parts in input string."},
        {"empty", "", "Unexpected number of parts in input string."},
        {"ftp address", "24.1.0|ftp://127.0.0.1/Velbrin5|Velbrin5\n", "Refused download address"},
        {"file address", "24.1.0|file:///bin/sh|Velbrin5\n", "Refused download address"},
        {"no address", "24.1.0||Velbrin5\n", "Refused download address"},
    };
    for (const RefusedAnswer& c : cases) {
        SCOPED_TRACE(c.name);
        release([&](sandbox::Release& r) { r.answer = WithBase(c.answer, server_->baseUrl()); });
        // Requests and the log are cleared for each case, so the download count and the log checks
        // refer to that case only.
        server_->clearRequests();
        log_->clear();
        auto f = form();
        EXPECT_FALSE(f->DownStart());
        EXPECT_TRUE(f->reason().startsWith(QString::fromUtf8(c.logged))) << f->reason().toStdString();
        EXPECT_EQ(downloadRequests(), 0);
        EXPECT_TRUE(log_->texts(0).contains(QStringLiteral("exePath:")));  // nothing to start
        // Only the version INI is in the folder, and it still reads "0": a refused answer leaves
        // no program, signature or staged file.
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("app_ver_conf.ini")});
        EXPECT_EQ(recordedVersion(), QStringLiteral("0"));
    }
}

// A failed request whose error text happens to hold two "|" must not pass for an answer.
TEST_F(LauncherTest, AFailedVersionRequestIsRefusedWhateverItsText) {
    // A 503 whose reason text would itself parse as three fields with a valid download address.
    // The reason must report the HTTP failure, which shows that the status decides, not the shape
    // of the text.
    sandbox::Faults fault;
    fault.pathPrefix = "/vendor/version";
    fault.status = 503;
    fault.reason = "busy|" + server_->baseUrl() + sandbox::kReleaseDownloadPath + "|Velbrin5";
    server_->setFaults(fault);
    auto f = form();
    EXPECT_FALSE(f->DownStart());
    EXPECT_TRUE(f->reason().startsWith(QStringLiteral("Version request failed: Error: HTTP/1.1 503")))
        << f->reason().toStdString();
    EXPECT_EQ(downloadRequests(), 0);
    EXPECT_FALSE(QFileInfo::exists(programPath()));
}

// The answer is outside text, over plain http by default: it is read to a cap, and its fields reach the
// log as one escaped line each, so that it cannot write lines that look like the launcher's own.
TEST_F(LauncherTest, TheVersionAnswerIsReadToACapAndLoggedEscaped) {
    // 100 KiB of digits is far over the 4096-byte cap, so the request fails before any parsing.
    // Every log line also stays under 1000 characters, so the oversized answer is never echoed
    // whole.
    release([](sandbox::Release& r) { r.answer = std::string(100 * 1024, '9') + "|x|Velbrin5\n"; });
    auto big = form();
    EXPECT_FALSE(big->DownStart());
    EXPECT_EQ(big->reason(),
              QStringLiteral("Version request failed: Error: the version answer is longer than 4096 bytes"));
    for (const QString& line : log_->texts(0)) EXPECT_LT(line.size(), 1000);

    log_->clear();
    release([&](sandbox::Release& r) {
        // The version field carries CR LF, a line made to look like the launcher's own "Started:"
        // entry, and an escape character. The log must show them as backslash escapes on a single
        // line.
        r.answer = "24.1.0\r\n[00:00:00] Started: /bin/evil\x1b[2J|" + server_->baseUrl() +
                   sandbox::kReleaseDownloadPath + "|Velbrin5\n";
    });
    auto f = form();
    EXPECT_FALSE(f->DownStart());
    EXPECT_TRUE(log_->texts(0).contains(
        QStringLiteral("version: 24.1.0\\r\\n[00:00:00] Started: /bin/evil\\u001b[2J")))
        << log_->texts(0).join(QLatin1Char('|')).toStdString();
    for (const QString& line : log_->texts(0)) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
            << line.toStdString();
        EXPECT_FALSE(line.contains(QChar(0x1b)));
    }
    // The version itself is refused, and the reason quotes it in the same escaped form.
    EXPECT_TRUE(f->reason().startsWith(QStringLiteral("Refused version \"24.1.0\\r\\n")))
        << f->reason().toStdString();
    EXPECT_EQ(downloadRequests(), 0);
}

TEST_F(LauncherTest, FileNamesOutsideTheFolderOrOfTheLaunchersOwnFilesAreRefused) {
    // Parent steps, dot names, the empty name, either kind of separator, absolute and
    // drive-prefixed paths, a tab, and the launcher's own files and the signature file in other
    // letter cases or with a trailing dot or space.
    const char* names[] = {"../Velbrin5",
                           "..",
                           ".",
                           "",
                           "sub/Velbrin5",
                           "..\\Velbrin5",
                           "/tmp/Velbrin5",
                           "C:Velbrin5",
                           "Vel\tbrin5",
                           "Velbrin_launcher",
                           "VELBRIN_LAUNCHER. ",
                           "app_ver_conf.ini",
                           "App_Ver_Conf.INI",
                           "Velbrin_launcher.ini",
                           "Velbrin5.sig",
                           "Velbrin5.SIG.",
                           "..."};
    for (const char* name : names) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        release([&](sandbox::Release& r) { r.fileName = name; });
        server_->clearRequests();
        log_->clear();
        auto f = form();
        EXPECT_FALSE(f->DownStart());
        EXPECT_TRUE(f->reason().startsWith(QStringLiteral("Refused file name"))) << f->reason().toStdString();
        EXPECT_EQ(downloadRequests(), 0);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("app_ver_conf.ini")});
        // "../Velbrin5" would point one level up into home_; nothing may appear there.
        EXPECT_FALSE(QFileInfo::exists(home_.filePath(QStringLiteral("Velbrin5"))));
    }
}

TEST_F(LauncherTest, WithoutAUsableKeyNothingIsDownloadedInstalledOrStarted) {
    // An RSA pair gives a key file that reads fine but is of the wrong type.
    const ReleaseKeys rsa = MakeReleaseKeys(home_.path(), "RSA");
    struct Case {
        const char* name;
        QString keyFile;
        const char* logged;
    } cases[] = {
        {"none configured", QString(), "No release key is configured"},
        {"missing file", home_.filePath(QStringLiteral("absent.pem")), "Release key unusable: cannot read"},
        {"not Ed25519", rsa.publicFile, "Release key unusable: the release key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_->clearRequests();
        launcher::LauncherSettings s = settings();
        s.ReleaseKeyFile = c.keyFile;
        auto f = form(s);
        EXPECT_FALSE(f->DownStart());
        EXPECT_TRUE(f->reason().startsWith(QString::fromUtf8(c.logged))) << f->reason().toStdString();
        // Each key failure ends with the same sentence, whichever cause starts the reason.
        EXPECT_TRUE(f->reason().endsWith(QStringLiteral("nothing is installed or started.")));
        // No vendor request at all: the key is checked before even the version is asked for.
        EXPECT_EQ(vendorRequests(), 0);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("app_ver_conf.ini")});
    }
}

// DownStart still returns true, because the previous program is checked against its kept signature
// and started. The failed check is logged exactly once.
TEST_F(LauncherTest, ABadSignatureKeepsThePreviousProgramWhichIsVerifiedAndStarted) {
    installPrevious();
    const QByteArray previous = contents(programPath());
    const QByteArray previousSignature = contents(programPath() + QStringLiteral(".sig"));
    release([](sandbox::Release& r) { r.badSignature = true; });
    auto f = form();
    ASSERT_TRUE(f->DownStart()) << f->reason().toStdString();
    EXPECT_EQ(
        log_->texts(0).filter(QStringLiteral("Signature check failed, the download is not installed")).size(),
        1);
    EXPECT_EQ(contents(programPath()), previous);
    EXPECT_EQ(contents(programPath() + QStringLiteral(".sig")), previousSignature);
    EXPECT_EQ(recordedVersion(), QStringLiteral("23.0"));
    ASSERT_TRUE(WaitStarted());
    EXPECT_EQ(startRecord().value(0), QStringLiteral("old"));
    // Staged files start with a dot, so an empty list means the rejected download was removed.
    EXPECT_EQ(stagedLeftovers(), QStringList());
}

// A release refused for its signature or its answer is also an alert, for the webhook.
TEST_F(LauncherTest, ARefusedReleaseIsRaisedAsAnAlert) {
    std::vector<Alert> alerts;
    AlertSource::instance().addSink([&alerts](const Alert& a) { alerts.push_back(a); });
    // A throttle of 0 lets two alerts of the same kind, raised moments apart, both arrive.
    AlertSource::instance().setThrottleMinutes(0);
    release([](sandbox::Release& r) { r.badSignature = true; });
    // The return values do not matter here; only the alerts are checked, and their order follows
    // the two calls.
    form()->DownStart();
    release([](sandbox::Release& r) { r.answer = "24.1.0|ftp://127.0.0.1/Velbrin5|Velbrin5\n"; });
    form()->DownStart();
    ASSERT_EQ(alerts.size(), 2u);
    for (const Alert& a : alerts) {
        EXPECT_EQ(a.kind, AlertKind::ReleaseRefused);
        EXPECT_FALSE(a.resolved);
    }
    EXPECT_TRUE(alerts[0].text.startsWith(QStringLiteral("Signature check failed")))
        << alerts[0].text.toStdString();
    EXPECT_TRUE(alerts[1].text.startsWith(QStringLiteral("Refused download address")))
        << alerts[1].text.toStdString();
}

TEST_F(LauncherTest, ACutDownloadLeavesThePreviousProgramAndVersion) {
    installPrevious();
    const QByteArray previous = contents(programPath());
    release([](sandbox::Release& r) {
        // A 100 KiB program cut short by the server gives one download error and no success line,
        // and the previous program, version and start are kept.
        r.program = RecordingProgram("new", 100 * 1024);
        r.truncated = true;
    });
    auto f = form();
    ASSERT_TRUE(f->DownStart()) << f->reason().toStdString();
    EXPECT_EQ(log_->texts(0).filter(QStringLiteral("Error downloading file: ")).size(), 1);
    EXPECT_FALSE(log_->texts(0).contains(QStringLiteral("Download completed successfully.")));
    EXPECT_EQ(contents(programPath()), previous);
    EXPECT_EQ(recordedVersion(), QStringLiteral("23.0"));
    ASSERT_TRUE(WaitStarted());
    EXPECT_EQ(startRecord().value(0), QStringLiteral("old"));
    EXPECT_EQ(stagedLeftovers(), QStringList());
}

TEST_F(LauncherTest, ADownloadAboveTheLimitIsNotInstalled) {
    installPrevious();
    // The limit holds both when the length is announced up front and when it is only found while
    // reading: 300 KiB against 256 * 1024 = 262144 bytes.
    for (const bool withLength : {true, false}) {
        SCOPED_TRACE(withLength ? "announced" : "without length");
        release([&](sandbox::Release& r) {
            r.program = RecordingProgram("new", 300 * 1024);
            r.withoutLength = !withLength;
        });
        log_->clear();
        launcher::LauncherSettings s = settings();
        s.MaxDownloadBytes = 256 * 1024;
        auto f = form(s);
        ASSERT_TRUE(f->DownStart()) << f->reason().toStdString();
        EXPECT_TRUE(log_->texts(0).contains(
            QStringLiteral("Error downloading file: the file is larger than 262144 bytes")));
        EXPECT_EQ(stagedLeftovers(), QStringList());
        EXPECT_EQ(recordedVersion(), QStringLiteral("23.0"));
        ASSERT_TRUE(WaitStarted());
        EXPECT_EQ(startRecord().value(0), QStringLiteral("old"));
        // started.txt is removed, so the next pass waits for a fresh record and not this one.
        QFile::remove(file(QStringLiteral("started.txt")));
    }
}

TEST_F(LauncherTest, AProgramChangedSinceItsInstallIsNotStarted) {
    installPrevious();
    release([](sandbox::Release& r) { r.signingKey.clear(); });  // the update fails: no signature published
    // A line appended after install means the program no longer matches its kept .sig. The failed
    // update falls back to it, and the start check refuses it.
    QFile program(programPath());
    ASSERT_TRUE(program.open(QIODevice::Append));
    program.write("echo injected\n");
    program.close();
    auto f = form();
    EXPECT_FALSE(f->DownStart());
    EXPECT_TRUE(log_->texts(0).filter(QStringLiteral("Error downloading signature: ")).size() == 1);
    EXPECT_TRUE(f->reason().startsWith(QStringLiteral("Not started, signature check failed")))
        << f->reason().toStdString();
    // Polls for one second and expects no start record to appear at all.
    EXPECT_FALSE(WaitUntil([this] { return QFileInfo::exists(file(QStringLiteral("started.txt"))); },
                           std::chrono::seconds(1)));
}

}  // namespace
}  // namespace velbrin::testing
