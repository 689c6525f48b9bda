#include "launcher/TForm1.h"

#include "api/FailedAnswer.h"
#include "common/Alerts.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/OutsideText.h"
#include "launcher/Download.h"
#include "launcher/InstalledRelease.h"
#include "launcher/ProgramName.h"
#include "launcher/ReleaseRecord.h"
#include "launcher/StagedFile.h"
#include "launcher/VersionIni.h"
#include "launcher/VersionStatement.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QVersionNumber>
#include <climits>
#include <exception>
#include <optional>
#include <vector>

namespace velbrin::launcher {

namespace {

constexpr qint64 MaxSignatureBytes = 1024;

void Log(const QString& text) {
    logw(text, LogChannel::Main);
}

bool IsWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// A version the launcher can order: dot-separated numbers and nothing else ("24.1.0").
std::optional<QVersionNumber> VersionOf(const QString& text) {
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(text, &end);
    if (version.isNull() || end != text.size()) return std::nullopt;
    return version;
}

// The answer comes from outside, over plain http by default: its fields go into the log and alerts as
// bounded, escaped text.
QString Shown(const QString& text) {
    constexpr qsizetype kShownChars = 300;
    return OutsideText(text, kShownChars);
}

constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

}  // namespace

QString WithoutLineBreak(const QString& answer) {
    QString text = answer;
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
    return text;
}

TForm1::TForm1(LauncherSettings settings, QString folder, QString launcherFileName, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      folder_(QDir(folder).absolutePath()),
      launcherFileName_(std::move(launcherFileName)) {
    if (!settings_.ReleaseKeyFile.isEmpty())
        key_ = ReleaseKey::FromPemFile(settings_.ReleaseKeyFile, &keyError_);
    ActivityLog::instance().attachView(0, &Memo1);
}

TForm1::~TForm1() {
    ActivityLog::instance().attachView(0, nullptr);
}

QString TForm1::iniPath() const {
    return QDir(folder_).filePath(QString::fromLatin1(kVersionIniName));
}

void TForm1::fail(const QString& line) {
    Log(line);
    reason_ = line;
}

void TForm1::refuse(const QString& line) {
    fail(line);
    RaiseAlert(AlertKind::ReleaseRefused, line);
}

void TForm1::FormShow() {
    progress_ = {100, 0};
    Q_EMIT progressChanged();
    DownStart();
    Q_EMIT finished();
}

bool TForm1::DownStart() {
    started_ = false;
    reason_.clear();
    updateError_.clear();
    // Whatever the update does, an old record is told at each start.
    struct StaleCheck {
        TForm1& form;
        ~StaleCheck() { form.warnIfStale(); }
    } staleCheck{*this};
    const QString ini = iniPath();
    if (!QFileInfo::exists(ini)) {
        SaveVersionToIni(QStringLiteral("0"), ini);
        Log(QStringLiteral("INI file not found: ") + ini);
    }
    // Without the vendor's key no download can be told from a forged one, nor the program in place.
    if (!key_.valid()) {
        fail(settings_.ReleaseKeyFile.isEmpty()
                 ? QStringLiteral(
                       "No release key is configured (ReleaseKeyFile): nothing is installed or started.")
                 : QStringLiteral("Release key unusable: ") + keyError_ +
                       QStringLiteral(": nothing is installed or started."));
        return false;
    }
    const QString answer =
        VersionAnswer(settings_.VendorVersionInfoUrl, limits(settings_.VersionDeadlineSeconds));
    const QString savePath = SplitStringExample(WithoutLineBreak(answer));
    Log(QStringLiteral("exePath:") + savePath);
    if (cancelled_) {
        fail(QStringLiteral("Cancelled, the window was closed: nothing is started."));
        return false;
    }
    if (savePath.isEmpty()) return false;
    started_ = StartProgram(savePath);
    // Nothing started: the reason names what went wrong with the update too (a transfer that hit a limit).
    if (!started_ && !updateError_.isEmpty())
        reason_ += QStringLiteral(" (update: ") + updateError_ + QLatin1Char(')');
    return started_;
}

void TForm1::warnIfStale() {
    const ReleaseRecord record = ReadReleaseRecord(folder_);
    if (!record.confirmedAt.isValid()) return;  // this launcher has installed nothing yet
    const QDateTime now = CurrentClock().now();
    const qint64 ageMs = now.toMSecsSinceEpoch() - record.confirmedAt.toMSecsSinceEpoch();
    if (ageMs <= settings_.StaleDays * kDayMs) return;
    const QString line =
        QStringLiteral(
            "No current release installed or confirmed for %1 days (last %2): updates may be held back")
            .arg(ageMs / kDayMs)
            .arg(record.confirmedAt.toUTC().toString(Qt::ISODate));
    Log(line);
    RaiseAlert(AlertKind::UpdateStale, line);
}

// The release must not be older than the highest one installed: by the kept signature, by the record
// (which outlives a lost signature file) and by the floor built into the launcher.
QString TForm1::olderThanInstalled(const QVersionNumber& announced, const QString& savePath) const {
    struct Bound {
        QString version;
        const char* what;
    };
    QString why;
    const Bound bounds[] = {
        {InstalledVersion(key_, savePath, &why).value_or(QString()), "the installed version"},
        {ReadReleaseRecord(folder_).highest, "the highest version installed"},
        {settings_.ReleaseFloor, "the launcher's release floor"},
    };
    for (const Bound& b : bounds) {
        const std::optional<QVersionNumber> bound = VersionOf(b.version);
        if (bound && announced < *bound)
            return QStringLiteral(": older than ") + QLatin1String(b.what) + QLatin1Char(' ') + b.version;
    }
    return {};
}

// The vendor's signed statement of the current release, when it publishes one; empty when it holds.
QString TForm1::statementProblem(const QString& version, const QString& fileName) {
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    const DownloadResult got =
        DownloadToDevice(settings_.VendorVersionInfoUrl + QStringLiteral(".sig"), bytes, kMaxStatementBytes,
                         {}, limits(settings_.VersionDeadlineSeconds));
    if (!got.ok) return QStringLiteral("no version statement: ") + Shown(got.error);
    QString why;
    if (!CheckVersionStatement(key_, bytes.data(), version, fileName, CurrentClock().now(), &why)) return why;
    return {};
}

QString TForm1::SplitStringExample(const QString& text) {
    QString path;
    if (IsFailedAnswer(text)) {
        fail(QStringLiteral("Version request failed: ") + Shown(text));
        return path;
    }
    const QStringList parts = text.split(QLatin1Char('|'));  // empty fields count
    if (parts.size() != 3) {
        fail(QStringLiteral("Unexpected number of parts in input string."));
        return path;
    }
    try {
        const QString& version = parts[0];
        const QString& downUrl = parts[1];
        const QString& fileName = parts[2];
        const QString savePath = QDir(folder_).filePath(fileName);
        const QString ini = iniPath();
        const QString recorded = LoadVersionFromIni(ini);
        Log(QStringLiteral("version: ") + Shown(version));
        Log(QStringLiteral("downurl: ") + Shown(downUrl));
        Log(QStringLiteral("save_path: ") + Shown(savePath));
        Log(QStringLiteral("ini_path: ") + ini);
        Log(QStringLiteral("PC Version: ") + recorded);
        if (const QString why = RefuseProgramName(fileName, launcherFileName_); !why.isEmpty()) {
            refuse(QStringLiteral("Refused file name \"") + Shown(fileName) + QStringLiteral("\": ") + why);
            return path;
        }
        // The answer can come over plain http: it may name no other file than the program's own.
        if (fileName != settings_.ProgramFile) {
            refuse(QStringLiteral("Refused file name \"") + Shown(fileName) +
                   QStringLiteral("\": the launcher installs only its program file \"") +
                   settings_.ProgramFile + QLatin1Char('"'));
            return path;
        }
        const std::optional<QVersionNumber> announced = VersionOf(version);
        if (!announced) {
            refuse(QStringLiteral("Refused version \"") + Shown(version) +
                   QStringLiteral("\": not a version number"));
            return path;
        }
        if (!IsWebAddress(downUrl)) {
            refuse(QStringLiteral("Refused download address (http or https only): ") + Shown(downUrl));
            return path;
        }
        path = savePath;  // from here on, a refusal still starts the program in place
        // No older release replaces a newer one, whatever the INI says.
        if (const QString older = olderThanInstalled(*announced, savePath); !older.isEmpty()) {
            const QString line = QStringLiteral("Refused release ") + version + older;
            Log(line);
            RaiseAlert(AlertKind::ReleaseRefused, line);
            updateError_ = line;
            return path;
        }
        // The answer can come over plain http: the vendor's signed statement says it is the current one.
        const QString problem = statementProblem(version, fileName);
        if (!problem.isEmpty() && settings_.RequireSignedAnswer) {
            const QString line =
                QStringLiteral("Refused answer without a valid signed version statement: ") + problem;
            Log(line);
            RaiseAlert(AlertKind::ReleaseRefused, line);
            updateError_ = line;
            return path;
        }
        if (!problem.isEmpty()) Log(QStringLiteral("Version statement not used: ") + problem);
        QString why;
        if (problem.isEmpty() && InstalledVersion(key_, savePath, &why) == version) {
            RecordConfirmed(folder_, CurrentClock().now());
            Log(QStringLiteral("Current release confirmed: ") + version);
        }
        // The version is recorded only once its program is in place, so a failed update is tried again.
        if (HTTP_DownloadFile(downUrl, savePath, version)) SaveVersionToIni(version, ini);
    } catch (const std::exception& e) {
        Log(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    }
    return path;
}

http::Limits TForm1::limits(long deadlineSeconds) const {
    http::Limits l;
    l.stallSeconds = settings_.StallSeconds;
    l.minBytesPerSecond = settings_.MinBytesPerSecond;
    l.deadlineSeconds = deadlineSeconds;
    l.keepGoing = [this] {
        if (idle_) idle_();
        return !cancelled_;
    };
    return l;
}

bool TForm1::HTTP_DownloadFile(const QString& url, const QString& savePath, const QString& version) {
    if (!key_.valid()) {
        Log(QStringLiteral("No usable release key: the download is not installed."));
        return false;
    }
    StagedFile::RemoveAbandoned(savePath);
    StagedFile staged(savePath);
    QString error;
    if (!staged.open(&error)) {
        Log(QStringLiteral("Error: ") + error);
        return false;
    }
    DownloadEvents events;
    events.begin = [this](qint64 expected) { IdHTTPWorkBegin(expected); };
    events.work = [this](qint64 received) { IdHTTPWork(received); };
    const DownloadResult body = DownloadToDevice(url, staged.file(), settings_.MaxDownloadBytes, events,
                                                 limits(settings_.DownloadDeadlineSeconds));
    if (!body.ok) {
        updateError_ = QStringLiteral("Error downloading file: ") + Shown(body.error);
        Log(updateError_);
        return false;
    }
    IdHTTPWorkEnd();

    QBuffer signature;
    signature.open(QIODevice::WriteOnly);
    const QString signatureUrl = url + QStringLiteral(".sig");
    const DownloadResult sig = DownloadToDevice(signatureUrl, signature, MaxSignatureBytes, {},
                                                limits(settings_.VersionDeadlineSeconds));
    if (!sig.ok) {
        updateError_ = QStringLiteral("Error downloading signature: ") + Shown(sig.error);
        Log(updateError_);
        return false;
    }
    if (!staged.file().flush() || !VerifyRelease(key_, staged.file(), version, QFileInfo(savePath).fileName(),
                                                 signature.data(), &error)) {
        const QString line =
            QStringLiteral("Signature check failed, the download is not installed: ") + error;
        Log(line);
        RaiseAlert(AlertKind::ReleaseRefused, line);
        return false;
    }
    if (!install(staged, savePath, signature.data(), version)) return false;
    Log(QStringLiteral("Installed verified program: ") + savePath);
    if (!RecordInstalled(folder_, version, CurrentClock().now()))
        Log(QStringLiteral("Error: cannot write ") + ReleaseRecordPath(folder_));
    return true;
}

// The kept signatures get the new entry first, with the old ones still in them; then the program is
// renamed over the old one; then the old entries go. A failure or a kill at any point leaves a program
// that one of the kept entries verifies: the old pair or the new one.
bool TForm1::install(StagedFile& staged, const QString& savePath, const QByteArray& signature,
                     const QString& version) {
    QString error;
    if (!staged.prepare(&error)) {
        Log(QStringLiteral("Error: ") + error);
        return false;
    }
    const SignedVersion fresh{signature, version};
    std::vector<SignedVersion> both = {fresh};
    // Beside the new entry only the one that proves the program in place: entries of installs ended
    // before their rename prove nothing, and keeping them instead could drop the one that does.
    QString why;
    if (const std::optional<SignedVersion> inPlace = InstalledEntry(key_, savePath, &why))
        if (inPlace->signature != signature) both.push_back(*inPlace);
    if (!WriteKeptSignatures(savePath, both, &error)) {
        Log(QStringLiteral("Error: ") + error);
        return false;
    }
    if (installStep_) installStep_("signatures staged");
    if (!staged.replaceTarget(&error)) {
        Log(QStringLiteral("Error: ") + error);
        return false;
    }
    if (installStep_) installStep_("program replaced");
    // Left as it is, the file still holds the new entry: the pair stands either way.
    if (!WriteKeptSignatures(savePath, {fresh}, &error)) Log(QStringLiteral("Error: ") + error);
    return true;
}

bool TForm1::StartProgram(const QString& savePath) {
    // The program is checked again here: after a failed update it is the previous one, and a file
    // that changed since it was installed is not started either.
    if (ReadKeptSignatures(savePath).empty()) {
        fail(QStringLiteral("Not started, no signature beside the program: ") + savePath);
        return false;
    }
    QString why;
    if (!InstalledVersion(key_, savePath, &why)) {
        fail(QStringLiteral("Not started, signature check failed: ") + why);
        return false;
    }
    if (!QProcess::startDetached(savePath, QStringList(), folder_)) {
        fail(QStringLiteral("Not started, the program cannot be run: ") + savePath);
        return false;
    }
    Log(QStringLiteral("Started: ") + savePath);
    return true;
}

void TForm1::IdHTTPWorkBegin(qint64 expected) {
    progress_.maximum = expected > 0 && expected <= INT_MAX ? expected : 0;  // 0: a bar without an end
    progress_.position = 0;
    Q_EMIT progressChanged();
}

void TForm1::IdHTTPWork(qint64 received) {
    Log(QString::asprintf("Download [%lld]", static_cast<long long>(received)));
    progress_.position = progress_.maximum > 0 ? qMin(received, progress_.maximum) : received;
    Q_EMIT progressChanged();
}

void TForm1::IdHTTPWorkEnd() {
    progress_.position = progress_.maximum;
    Q_EMIT progressChanged();
    // The end is 100 of 100, also when no size was announced and the bar had no end.
    progress_ = {100, 100};
    Q_EMIT progressChanged();
    Log(QStringLiteral("Download completed successfully."));
}

}  // namespace velbrin::launcher
