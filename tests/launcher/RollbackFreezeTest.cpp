// The attacks an updater is built against: rollback to an older signed release where no signature file
// is left, a version answer that keeps users on an old release (freeze), kept signatures trimmed so
// that the program in place is proved no more, and a download that never ends.
#include "common/Alerts.h"
#include "launcher/InstalledRelease.h"
#include "launcher/ReleaseRecord.h"
#include "tests/launcher/LauncherFixture.h"
#include "tests/support/TestClock.h"

#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <vector>

namespace velbrin::testing {
namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

std::string Iso(const QDateTime& at) {
    return at.toUTC().toString(Qt::ISODate).toStdString();
}

class Freeze : public LauncherTest {
  protected:
    std::vector<Alert> alerts;
    void SetUp() override {
        LauncherTest::SetUp();
        AlertSource::instance().setThrottleMinutes(0);
        AlertSource::instance().addSink([this](const Alert& a) { alerts.push_back(a); });
    }
    // One start of the launcher; a program it started has written its record before this returns (so the
    // folder is not removed under it).
    bool startOnce(const launcher::LauncherSettings& s) {
        QFile::remove(file(QStringLiteral("started.txt")));
        const bool started = form(s)->DownStart();
        if (started) {
            EXPECT_TRUE(WaitStarted());
        }
        return started;
    }
    bool startOnce() { return startOnce(settings()); }
    std::vector<Alert> alertsOf(AlertKind kind) const {
        std::vector<Alert> out;
        for (const Alert& a : alerts)
            if (a.kind == kind && !a.resolved) out.push_back(a);
        return out;
    }
};

// The signature file beside the program is gone (deleted, damaged, a first install over an old copy):
// the record of the highest version installed still refuses an older signed release.
TEST_F(Freeze, AnOlderSignedReleaseIsRefusedWithoutTheSignatureFile) {
    ASSERT_TRUE(form()->DownStart());  // 24.1.0 installed
    ASSERT_TRUE(WaitStarted());
    EXPECT_EQ(launcher::ReadReleaseRecord(folder()).highest, QStringLiteral("24.1.0"));
    for (const char* damage : {"deleted", "damaged"}) {
        SCOPED_TRACE(damage);
        if (std::string(damage) == "deleted") {
            ASSERT_TRUE(QFile::remove(programPath() + QStringLiteral(".sig")));
        } else {
            QFile sig(programPath() + QStringLiteral(".sig"));
            ASSERT_TRUE(sig.open(QIODevice::WriteOnly));
            sig.write("garbage");
        }
        const QByteArray installed = contents(programPath());
        release([](sandbox::Release& r) {
            r.version = "23.0";
            r.program = RecordingProgram("old");
        });
        server_->clearRequests();
        auto f = form();
        f->DownStart();
        EXPECT_TRUE(log_->texts(0).contains(
            QStringLiteral("Refused release 23.0: older than the highest version installed 24.1.0")));
        EXPECT_EQ(downloadRequests(), 0);
        EXPECT_EQ(contents(programPath()), installed);
        EXPECT_EQ(alertsOf(AlertKind::ReleaseRefused).size(), std::string(damage) == "deleted" ? 1u : 2u);
    }
}

// With no record at all (a first install), the floor built into the launcher still holds.
TEST_F(Freeze, NoReleaseOlderThanTheBuiltInFloorIsInstalled) {
    EXPECT_EQ(launcher::BuiltInReleaseFloor(), QStringLiteral("24.1"));
    launcher::LauncherSettings s = settings();
    s.ReleaseFloor = launcher::BuiltInReleaseFloor();
    release([](sandbox::Release& r) { r.version = "23.9.9"; });
    auto f = form(s);
    EXPECT_FALSE(f->DownStart());
    EXPECT_TRUE(log_->texts(0).contains(
        QStringLiteral("Refused release 23.9.9: older than the launcher's release floor 24.1")));
    EXPECT_EQ(downloadRequests(), 0);
    EXPECT_FALSE(QFileInfo::exists(programPath()));
    release([](sandbox::Release& r) { r.version = "24.1.0"; });
    EXPECT_TRUE(startOnce(s));
}

// RequireSignedAnswer: an answer whose statement is missing, expired, of another release or not signed
// with the release key is refused; a valid one is installed.
TEST_F(Freeze, WithSignedAnswersRequiredAnAnswerWithoutAValidStatementIsRefused) {
    ASSERT_TRUE(QDir().mkpath(home_.filePath(QStringLiteral("stranger"))));
    const ReleaseKeys stranger = MakeReleaseKeys(home_.filePath(QStringLiteral("stranger")));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char* name;
        std::string expires, version, key;
        const char* why;
    } cases[] = {
        {"none published", "", "", keys_.privatePem, "no version statement"},
        {"expired", Iso(now.addSecs(-60)), "", keys_.privatePem, "the version statement expired at"},
        {"another version", Iso(now.addDays(7)), "25.0", keys_.privatePem,
         "the version statement names another"},
        {"another key", Iso(now.addDays(7)), "", stranger.privatePem, "the version statement is not signed"},
    };
    launcher::LauncherSettings s = settings();
    s.RequireSignedAnswer = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        release([&](sandbox::Release& r) {
            r.statementExpires = c.expires;
            r.statementVersion = c.version;
            r.signingKey = c.key;
        });
        server_->clearRequests();
        log_->clear();
        auto f = form(s);
        EXPECT_FALSE(f->DownStart());
        const QStringList refused = log_->texts(0).filter(
            QStringLiteral("Refused answer without a valid signed version statement: "));
        ASSERT_EQ(refused.size(), 1) << log_->texts(0).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(refused[0].contains(QLatin1String(c.why))) << refused[0].toStdString();
        EXPECT_EQ(downloadRequests(), 0);
        EXPECT_FALSE(QFileInfo::exists(programPath()));
    }
    release([&](sandbox::Release& r) {
        r.statementExpires = Iso(now.addDays(7));
        r.statementVersion.clear();
        r.signingKey = keys_.privatePem;
    });
    EXPECT_TRUE(startOnce(s));
    EXPECT_EQ(downloadRequests(), 2);  // the program and its signature
}

// An answer that repeats the installed version, or names a download that never arrives, keeps users on
// an old release: each start raises an alert once the current release was not installed or confirmed
// for StaleDays; a valid statement naming the installed release confirms it.
TEST_F(Freeze, AReleaseNotInstalledOrConfirmedForDaysIsAnAlertAtEachStart) {
    ScopedTestClock clock(QDateTime::currentDateTime());
    ASSERT_TRUE(startOnce());
    EXPECT_TRUE(alertsOf(AlertKind::UpdateStale).empty());

    // The installed version announced again and again: installed anew, but not newer, so not current.
    clock.advance(13 * kDayMs);
    ASSERT_TRUE(startOnce());
    EXPECT_TRUE(alertsOf(AlertKind::UpdateStale).empty());  // within the 14 days
    clock.advance(2 * kDayMs);
    ASSERT_TRUE(startOnce());
    EXPECT_EQ(alertsOf(AlertKind::UpdateStale).size(), 1u);
    // A download that never arrives (its signature not published): again at this start.
    release([](sandbox::Release& r) { r.signingKey.clear(); });
    startOnce();
    ASSERT_EQ(alertsOf(AlertKind::UpdateStale).size(), 2u);
    EXPECT_TRUE(alertsOf(AlertKind::UpdateStale)[0].text.startsWith(
        QStringLiteral("No current release installed or confirmed for 15 days")))
        << alertsOf(AlertKind::UpdateStale)[0].text.toStdString();

    // A valid statement for the installed release confirms it: no alert from then on.
    release([&](sandbox::Release& r) {
        r.signingKey = keys_.privatePem;
        r.statementExpires = Iso(clock.now().addDays(1));
    });
    alerts.clear();
    startOnce();
    EXPECT_TRUE(log_->texts(0).contains(QStringLiteral("Current release confirmed: 24.1.0")));
    EXPECT_TRUE(alertsOf(AlertKind::UpdateStale).empty());
    launcher::LauncherSettings fewDays = settings();
    fewDays.StaleDays = 1;
    clock.advance(2 * kDayMs);
    release([](sandbox::Release& r) { r.statementExpires.clear(); });
    startOnce(fewDays);
    EXPECT_EQ(alertsOf(AlertKind::UpdateStale).size(), 1u);
}

// Three updates each killed between writing the kept signatures and renaming the program: the entry
// that proves the program in place is kept every time, so it is started again.
TEST_F(Freeze, ThreeKilledInstallsLeaveAProgramItsSignaturesProve) {
    installPrevious();
    for (const char* version : {"24.2", "24.3", "24.4"}) {
        SCOPED_TRACE(version);
        release([&](sandbox::Release& r) {
            r.version = version;
            r.program = RecordingProgram(std::string("new ") + version);
        });
        QProcess update;
        update.start(QStringLiteral(LAUNCHER_INSTALL_STEP_PROGRAM),
                     {folder(), settings().VendorVersionInfoUrl, keys_.publicFile,
                      QStringLiteral("signatures staged")});
        ASSERT_TRUE(update.waitForStarted());
        QByteArray out;
        while (!out.contains("at ") && !out.contains("ended")) {
            ASSERT_TRUE(update.waitForReadyRead(30000)) << "the update did not reach its step";
            out += update.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("at signatures staged")) << out.toStdString();
        ::kill(static_cast<pid_t>(update.processId()), SIGKILL);
        ASSERT_TRUE(update.waitForFinished(30000));

        QString why;
        const launcher::ReleaseKey key = launcher::ReleaseKey::FromPemFile(keys_.publicFile, &why);
        EXPECT_EQ(launcher::InstalledVersion(key, programPath(), &why), QStringLiteral("23.0"))
            << why.toStdString();
        EXPECT_LE(launcher::ReadKeptSignatures(programPath()).size(), 2u);
    }
    EXPECT_TRUE(form()->StartProgram(programPath()));
    ASSERT_TRUE(WaitStarted());
    EXPECT_EQ(startRecord().value(0), QStringLiteral("old"));
}

// A server that sends a byte a second: the download ends on its lowest average speed or on its deadline,
// whichever comes first, and the previous program is started.
TEST_F(Freeze, ADownloadOfAByteASecondEndsOnItsLimits) {
    installPrevious();
    release([](sandbox::Release& r) {
        r.program = RecordingProgram("new", 10 * 1024);
        r.paceBytes = 1;
        r.paceMs = 1000;
    });
    struct Case {
        const char* name;
        int minBytesPerSecond, stallSeconds, deadlineSeconds;
    } cases[] = {
        {"too slow", 100, 2, 3600},
        {"past the deadline", 1, 30, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_->clear();
        launcher::LauncherSettings s = settings();
        s.MinBytesPerSecond = c.minBytesPerSecond;
        s.StallSeconds = c.stallSeconds;
        s.DownloadDeadlineSeconds = c.deadlineSeconds;
        QElapsedTimer took;
        took.start();
        auto f = form(s);
        ASSERT_TRUE(f->DownStart()) << f->reason().toStdString();
        EXPECT_LT(took.elapsed(), 20000);
        EXPECT_EQ(log_->texts(0).filter(QStringLiteral("Error downloading file: ")).size(), 1)
            << log_->texts(0).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(recordedVersion(), QStringLiteral("23.0"));
        ASSERT_TRUE(WaitStarted());
        EXPECT_EQ(startRecord().value(0), QStringLiteral("old"));
        QFile::remove(file(QStringLiteral("started.txt")));
        EXPECT_EQ(stagedLeftovers(), QStringList());
    }
}

}  // namespace
}  // namespace velbrin::testing
