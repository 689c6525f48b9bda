// What a version answer can make the launcher install: only the program's own file, only a release
// signed for that file name and version, never one older than the release in place; and transfers
// that stall end instead of holding the launcher.
#include "launcher/Download.h"
#include "launcher/InstalledRelease.h"
#include "tests/launcher/LauncherFixture.h"

namespace velbrin::testing {
namespace {

// Each name is served as a genuine release signed for that same name, so only the rule on file
// names can stop it. The refusal must come before any request to the download path, and it must
// leave the seeded file and any signature beside it as they were.
TEST_F(LauncherTest, AnAnswerNamingAnyFileButTheProgramIsRefusedBeforeAnyDownload) {
    // Genuine releases, signed for the name the answer gives: the data files beside the program and
    // the release key must stay what they are.
    const char* names[] = {"naver_IdList.txt", "bid_history.sqlite", "Velbrin5.ini",
                           "release.pub.pem",  "velbrin5",           "Velbrin5.exe"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const QString target = file(QString::fromLatin1(name));
        // Seeding each target with bytes that carry its own name lets the later comparison show
        // that a refused answer wrote nothing over the file.
        const QByteArray before = QByteArray("kept data of ") + name;
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        release([&](sandbox::Release& r) { r.fileName = name; });
        // Clearing the recorded requests after the release is set means downloadRequests counts
        // only what this one form asks for.
        server_->clearRequests();
        auto f = form();
        EXPECT_FALSE(f->DownStart());
        EXPECT_EQ(f->reason(), QStringLiteral("Refused file name \"%1\": the launcher installs only its "
                                              "program file \"Velbrin5\"")
                                   .arg(QString::fromLatin1(name)));
        EXPECT_EQ(downloadRequests(), 0);
        EXPECT_EQ(contents(target), before);
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".sig")));
        // Removing the seeded file keeps one name's copy from being in place when the next name is
        // tried.
        QFile::remove(target);
    }
    // The program file is a setting.
    release([](sandbox::Release& r) { r.fileName = "Velbrin5.exe"; });
    // With ProgramFile set to the name the answer gives, an answer refused in the loop is now
    // installed, so the refusal follows the setting rather than a fixed name.
    launcher::LauncherSettings s = settings();
    s.ProgramFile = QStringLiteral("Velbrin5.exe");
    ASSERT_TRUE(form(s)->DownStart());
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("Velbrin5.exe"))));
}

// Each case keeps genuine program bytes but breaks one thing the signature is bound to. The
// download must be rejected, the previous program and its recorded 23.0 kept, and that program
// still started, which is why DownStart returns true.
TEST_F(LauncherTest, ASignatureHoldsOnlyForItsVersionAndFileName) {
    installPrevious();
    const QByteArray previous = contents(programPath());
    struct Case {
        const char* name;
        std::function<void(sandbox::Release&)> change;
    };
    const Case cases[] = {
        {"signed over the bytes alone", [](sandbox::Release& r) { r.bytesOnlySignature = true; }},
        {"signed as 24.1.0, announced as 25.0",
         [this](sandbox::Release& r) {
             // The answer announces 25.0 while the signature was made for the release's own
             // version, so the two disagree.
             r.answer = "25.0|" + server_->baseUrl() + sandbox::kReleaseDownloadPath + "|Velbrin5\n";
         }},
        {"signed for another file name",
         [this](sandbox::Release& r) {
             r.fileName = "Velbrin6";
             // The release is signed for Velbrin6 while the answer names Velbrin5, so the
             // file-name check passes and only the signature's binding to the name can refuse it.
             r.answer = answerFor("Velbrin5");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the answer, the bytes-only flag and the file name before each change means
        // every case differs from a valid release in one way only.
        release([&](sandbox::Release& r) {
            r.answer.reset();
            r.bytesOnlySignature = false;
            r.fileName = "Velbrin5";
            c.change(r);
        });
        log_->clear();
        auto f = form();
        ASSERT_TRUE(f->DownStart()) << f->reason().toStdString();  // the previous program starts
        EXPECT_EQ(log_->texts(0)
                      .filter(QStringLiteral("Signature check failed, the download is not installed"))
                      .size(),
                  1);
        EXPECT_EQ(contents(programPath()), previous);
        EXPECT_EQ(recordedVersion(), QStringLiteral("23.0"));
        ASSERT_TRUE(WaitStarted());
        EXPECT_EQ(startRecord().value(0), QStringLiteral("old"));
        QFile::remove(file(QStringLiteral("started.txt")));
    }
}

TEST_F(LauncherTest, AReleaseOlderThanTheInstalledOneIsRefusedWhateverTheIniSays) {
    // The first start installs 24.1.0, and its signature beside the program is what later proves
    // the installed version.
    ASSERT_TRUE(form()->DownStart());  // 24.1.0 in place
    ASSERT_TRUE(WaitStarted());
    QFile::remove(file(QStringLiteral("started.txt")));
    const QByteArray installed = contents(programPath());
    // A genuine older release, and an INI that says nothing was installed.
    release([](sandbox::Release& r) {
        r.version = "23.0";
        r.program = RecordingProgram("old");
    });
    // The INI's recorded version is set to 0, so a check that trusted it would let 23.0 through;
    // the refusal has to rest on the version proven for the program in place.
    QSettings(file(QStringLiteral("app_ver_conf.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("conf/ver"), QStringLiteral("0"));
    server_->clearRequests();
    log_->clear();
    auto f = form();
    ASSERT_TRUE(f->DownStart()) << f->reason().toStdString();
    EXPECT_TRUE(log_->texts(0).contains(
        QStringLiteral("Refused release 23.0: older than the installed version 24.1.0")));
    // No request reaches the download path, so the older version is turned away on the answer
    // alone.
    EXPECT_EQ(downloadRequests(), 0);
    EXPECT_EQ(contents(programPath()), installed);
    ASSERT_TRUE(WaitStarted());
    EXPECT_EQ(startRecord().value(0), QStringLiteral("new"));
    // The same version again, or a newer one, is installed.
    QString why;
    // Read back with the release key, the program in place still proves 24.1.0, so the refused
    // attempt changed nothing about it.
    EXPECT_EQ(launcher::InstalledVersion(launcher::ReleaseKey::FromPemFile(keys_.publicFile, &why),
                                         programPath(), &why),
              QStringLiteral("24.1.0"));
}

TEST_F(LauncherTest, VersionsThatCannotBeOrderedAreRefused) {
    // None of these strings is a plain dotted number: one is empty, one a word, one has a suffix,
    // one an empty part and one a prefix. None can be ordered against the installed version, so
    // each is refused before download.
    for (const char* version : {"", "latest", "24.1.0-beta", "24..1", "v24"}) {
        SCOPED_TRACE(version);
        release([&](sandbox::Release& r) {
            r.answer = std::string(version) + "|" + server_->baseUrl() + sandbox::kReleaseDownloadPath +
                       "|Velbrin5\n";
        });
        server_->clearRequests();
        auto f = form();
        EXPECT_FALSE(f->DownStart());
        EXPECT_TRUE(f->reason().startsWith(QStringLiteral("Refused version"))) << f->reason().toStdString();
        EXPECT_EQ(downloadRequests(), 0);
    }
}

TEST_F(LauncherTest, AStalledVersionServerOrDownloadEnds) {
    installPrevious();
    launcher::LauncherSettings s = settings();
    // One-second limits set against a 4000 ms server delay make each phase overrun clearly while
    // keeping the test short.
    s.VersionDeadlineSeconds = 1;
    s.StallSeconds = 1;

    // The version service answers after its deadline: nothing is downloaded or started.
    sandbox::Faults slow;
    slow.pathPrefix = "/vendor/version";
    slow.latencyMs = 4000;
    server_->setFaults(slow);
    auto late = form(s);
    // Even with the previous program installed, a late version answer makes DownStart return false
    // and nothing starts.
    EXPECT_FALSE(late->DownStart());
    EXPECT_TRUE(late->reason().startsWith(QStringLiteral("Version request failed: Error: ")))
        << late->reason().toStdString();
    EXPECT_EQ(downloadRequests(), 0);
    server_->clearFaults();

    // The download server sends nothing: the transfer ends, and the previous program starts.
    sandbox::Faults silent;
    silent.pathPrefix = sandbox::kReleaseDownloadPath;
    silent.latencyMs = 4000;
    server_->setFaults(silent);
    log_->clear();
    auto stalled = form(s);
    // A stalled download, in contrast, is logged once while DownStart still succeeds by starting
    // the previous 23.0 program. An empty stagedLeftovers shows the partial transfer was removed.
    ASSERT_TRUE(stalled->DownStart()) << stalled->reason().toStdString();
    EXPECT_EQ(log_->texts(0).filter(QStringLiteral("Error downloading file: ")).size(), 1);
    EXPECT_EQ(recordedVersion(), QStringLiteral("23.0"));
    ASSERT_TRUE(WaitStarted());
    EXPECT_EQ(startRecord().value(0), QStringLiteral("old"));
    EXPECT_EQ(stagedLeftovers(), QStringList());
}

TEST_F(LauncherTest, ClosingTheWindowEndsTheTransferAndStartsNothing) {
    installPrevious();
    sandbox::Faults slow;
    slow.pathPrefix = "/vendor/version";
    slow.latencyMs = 4000;
    server_->setFaults(slow);
    auto f = form();
    int idle = 0;
    f->setIdle([&] {
        // Cancelling on the second idle call places the close inside the delayed version request
        // rather than before it is sent.
        if (++idle == 2) f->cancel();  // the user closes the window while the answer is awaited
    });
    EXPECT_FALSE(f->DownStart());
    EXPECT_EQ(f->reason(), QStringLiteral("Cancelled, the window was closed: nothing is started."));
    EXPECT_EQ(downloadRequests(), 0);
    // Watching 300 ms for started.txt catches a program launched after DownStart has already
    // returned.
    EXPECT_FALSE(WaitUntil([this] { return QFileInfo::exists(file(QStringLiteral("started.txt"))); },
                           std::chrono::milliseconds(300)));
}

TEST_F(LauncherTest, AFullDiskIsNamedAsSuch) {
    QFile full(QStringLiteral("/dev/full"));
    // /dev/full opens for writing, but every write to it fails with no space left. Unbuffered
    // hands each write straight to the device, so DownloadToDevice meets the failure when it
    // writes.
    ASSERT_TRUE(full.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const launcher::DownloadResult r =
        launcher::DownloadToDevice(base() + QLatin1String(sandbox::kReleaseDownloadPath), full, 1024 * 1024);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(QStringLiteral("the disk is full"))) << r.error.toStdString();
}

}  // namespace
}  // namespace velbrin::testing
