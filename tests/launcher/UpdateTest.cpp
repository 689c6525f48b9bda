// The update as the user gets it: the version answer, the download beside the launcher with its
// progress, the signature check, the program put in place and started without arguments.
#include "tests/launcher/LauncherFixture.h"

#include <sys/stat.h>

namespace velbrin::testing {
namespace {

using launcher::ProgressState;

TEST_F(LauncherTest, MissingIniIsCreatedWithZeroThenTheReleaseIsInstalledAndStarted) {
    auto f = form();
    ASSERT_TRUE(f->DownStart()) << f->reason().toStdString();
    const QString ini = file(QStringLiteral("app_ver_conf.ini"));
    const QStringList lines = log_->texts(0);
    const auto at = [&lines](const QString& line) { return lines.indexOf(line); };
    EXPECT_EQ(at(QStringLiteral("Saved new version: 0")), 0);
    EXPECT_EQ(at(QStringLiteral("INI file not found: ") + ini), 1);
    EXPECT_GT(at(QStringLiteral("PC Version: 0")), 1);  // read back as recorded before the update
    EXPECT_GT(at(QStringLiteral("Saved new version: 24.1.0")),
              at(QStringLiteral("Download completed successfully.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("exePath:") + programPath()));
    EXPECT_EQ(recordedVersion(), QStringLiteral("24.1.0"));
    EXPECT_EQ(contents(programPath()), QByteArray::fromStdString(server_->release().program));
    ASSERT_TRUE(WaitStarted());
    EXPECT_EQ(startRecord(),
              (QStringList{QStringLiteral("new"), QStringLiteral("0")}));  // no arguments at all
}

TEST_F(LauncherTest, AnExistingIniIsKeptAndRead) {
    QSettings(file(QStringLiteral("app_ver_conf.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("conf/ver"), QStringLiteral("7.5"));
    ASSERT_TRUE(form()->DownStart());
    ASSERT_TRUE(WaitStarted());
    EXPECT_FALSE(log_->texts(0).filter(QStringLiteral("INI file not found")).size());
    EXPECT_TRUE(log_->texts(0).contains(QStringLiteral("PC Version: 7.5")));
}

TEST_F(LauncherTest, TheInstalledProgramIsExecutableAndItsSignatureKeptBesideIt) {
    ASSERT_TRUE(form()->DownStart());
    ASSERT_TRUE(WaitStarted());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(programPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    // The vendor's 64 signature bytes, kept with the version they prove.
    const sandbox::Release r = server_->release();
    EXPECT_EQ(contents(programPath() + QStringLiteral(".sig")),
              QByteArray::fromStdString(sandbox::SignEd25519(
                  keys_.privatePem, sandbox::ReleaseStatement(r.version, r.fileName, r.program))) +
                  "24.1.0\n");
    // Nothing else is left in the folder: no staged download.
    EXPECT_EQ(folderEntries(),
              (QStringList{QStringLiteral("Velbrin5"), QStringLiteral("Velbrin5.sig"),
                           QStringLiteral("Velbrin_launcher.release"), QStringLiteral("app_ver_conf.ini"),
                           QStringLiteral("started.txt")}));
}

// A launcher ended mid-download leaves its staged file; the next download clears the abandoned ones.
TEST_F(LauncherTest, StagedFilesAbandonedForAnHourAreRemoved) {
    const auto make = [this](const char* name, int ageSeconds) {
        QFile f(file(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("part");
        f.flush();  // before the time is set: a later write would set it again
        EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                  QFileDevice::FileModificationTime));
    };
    make(".Velbrin5.0123456789abcdef.download", 2 * 3600);  // abandoned
    make(".Velbrin5.fedcba9876543210.download", 60);        // another launcher's, still running
    make(".Other.0123456789abcdef.download", 2 * 3600);     // not this program's
    ASSERT_TRUE(form()->DownStart());
    ASSERT_TRUE(WaitStarted());
    EXPECT_EQ(stagedLeftovers(), (QStringList{QStringLiteral(".Other.0123456789abcdef.download"),
                                              QStringLiteral(".Velbrin5.fedcba9876543210.download")}));
}

TEST_F(LauncherTest, TheRecordedVersionDoesNotStopTheDownload) {
    ASSERT_TRUE(form()->DownStart());
    ASSERT_TRUE(WaitStarted());
    QFile::remove(file(QStringLiteral("started.txt")));
    server_->clearRequests();
    ASSERT_TRUE(form()->DownStart());  // same version announced and recorded
    EXPECT_EQ(downloadRequests(), 2);  // the program and its signature, again
    ASSERT_TRUE(WaitStarted());
}

// The answer loses only its line break: a file name at the very end of an answer without one stays whole.
TEST_F(LauncherTest, OnlyATrailingLineBreakIsRemovedFromTheAnswer) {
    for (const std::string end : {"", "\n", "\r\n", "\r"}) {
        SCOPED_TRACE("answer end " + std::to_string(end.size()));
        release([&](sandbox::Release& r) { r.answer = answerFor("Velbrin5", end); });
        QFile::remove(programPath());
        QFile::remove(file(QStringLiteral("started.txt")));
        log_->clear();
        ASSERT_TRUE(form()->DownStart());
        ASSERT_TRUE(WaitStarted());
        EXPECT_TRUE(log_->texts(0).contains(QStringLiteral("save_path: ") + programPath()));
        EXPECT_TRUE(QFileInfo::exists(programPath()));
        EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("Velbrin"))));
    }
}

struct ProgressRun {
    std::vector<ProgressState> states;
    QStringList workLines;
};

ProgressRun RecordProgress(launcher::TForm1& f, const LogCapture& log) {
    ProgressRun run;
    QObject::connect(&f, &launcher::TForm1::progressChanged, [&] { run.states.push_back(f.ProgressBar1()); });
    f.FormShow();
    run.workLines = log.texts(0).filter(QStringLiteral("Download ["));
    return run;
}

TEST_F(LauncherTest, ProgressFollowsTheAnnouncedSizeAndEndsAt100) {
    release([](sandbox::Release& r) { r.program = RecordingProgram("new", 200 * 1024); });
    auto f = form();
    const ProgressRun run = RecordProgress(*f, *log_);
    ASSERT_TRUE(f->started()) << f->reason().toStdString();
    ASSERT_GE(run.states.size(), 5u);
    EXPECT_EQ(run.states[1].maximum, 200 * 1024);  // the transfer's start: the expected size
    EXPECT_EQ(run.states[1].position, 0);
    qint64 last = 0;
    for (std::size_t i = 2; i + 2 < run.states.size(); ++i) {
        EXPECT_GT(run.states[i].position, last);
        last = run.states[i].position;
    }
    EXPECT_EQ(run.states[run.states.size() - 2].position, 200 * 1024);  // the maximum reached...
    EXPECT_EQ(run.states.back().maximum, 100);                          // ...then 100 of 100
    EXPECT_EQ(run.states.back().position, 100);
    EXPECT_EQ(run.workLines.last(), QStringLiteral("Download [204800]"));
    ASSERT_TRUE(WaitStarted());
}

TEST_F(LauncherTest, ProgressWithoutALengthStillEndsAt100) {
    release([](sandbox::Release& r) {
        r.program = RecordingProgram("new", 200 * 1024);
        r.withoutLength = true;
    });
    auto f = form();
    const ProgressRun run = RecordProgress(*f, *log_);
    ASSERT_TRUE(f->started()) << f->reason().toStdString();
    ASSERT_GE(run.states.size(), 4u);
    EXPECT_EQ(run.states[1].maximum, 0);  // no end known while it runs
    EXPECT_EQ(run.states.back().maximum, 100);
    EXPECT_EQ(run.states.back().position, 100);
    EXPECT_EQ(run.workLines.last(), QStringLiteral("Download [204800]"));
    EXPECT_EQ(contents(programPath()).size(), 200 * 1024);
    ASSERT_TRUE(WaitStarted());
}

}  // namespace
}  // namespace velbrin::testing
