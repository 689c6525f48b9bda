#pragma once
// The launcher window's model: the progress bar and the hidden log box, and the update sequence run
// when the window is shown. Ask the version service which program to fetch, download it beside the
// launcher, check the vendor's signature, put it in place and start it; the launcher then ends.
// Everything runs on the calling (UI) thread; the view repaints on progressChanged.
#include "api/HttpRequest.h"
#include "common/LogView.h"
#include "launcher/LauncherSettings.h"
#include "launcher/ReleaseSignature.h"

#include <QObject>
#include <QString>
#include <QVersionNumber>
#include <functional>

namespace velbrin::launcher {

class StagedFile;

inline constexpr char kWindowTitle[] = "Velbrin 광고관리 프로그램";

struct ProgressState {
    qint64 maximum = 100;  // 0 while the size is not known
    qint64 position = 0;
};

class TForm1 : public QObject {
    Q_OBJECT
  public:
    // `folder` is the launcher's folder; `launcherFileName` its own executable there.
    TForm1(LauncherSettings settings, QString folder, QString launcherFileName, QObject* parent = nullptr);
    ~TForm1() override;

    ProgressState ProgressBar1() const { return progress_; }
    LogView Memo1;  // the log box below the visible area: logw lines of channel 0

    // The window was shown: the bar to 0, the update, then finished().
    void FormShow();
    // The whole update; true when a verified program was started.
    bool DownStart();
    // Splits the answer, refuses what is unusable, downloads and installs the program and records
    // its version; the save path, or empty when the answer is refused.
    QString SplitStringExample(const QString& text);
    // Downloads `url` to a new file beside `savePath`, checks its signature as release `version` of
    // that file name and puts it in place; true when the program at savePath was replaced by the
    // verified download.
    bool HTTP_DownloadFile(const QString& url, const QString& savePath, const QString& version);
    // Starts the program at savePath, with no arguments, when one of its kept signatures verifies it.
    bool StartProgram(const QString& savePath);

    // Runs while a transfer waits or receives (the window keeps answering through it).
    void setIdle(std::function<void()> idle) { idle_ = std::move(idle); }
    // Ends the update under way (the window was closed): the transfer stops, nothing is started.
    void cancel() { cancelled_ = true; }
    // Told each step of putting a verified release in place ("signatures staged", "program replaced"),
    // so that a process test can end the launcher between them.
    void setInstallStepHook(std::function<void(const char* step)> hook) { installStep_ = std::move(hook); }

    // Progress events of the download.
    void IdHTTPWorkBegin(qint64 expected);
    void IdHTTPWork(qint64 received);
    void IdHTTPWorkEnd();

    bool started() const { return started_; }
    QString reason() const { return reason_; }  // why no program was started
    QString iniPath() const;

  Q_SIGNALS:
    void progressChanged();
    void finished();

  private:
    void fail(const QString& line);    // logs the line and keeps it as the reason
    void refuse(const QString& line);  // fail() for a release refused, also raised as an alert
    http::Limits limits(long deadlineSeconds) const;
    // An alert when the current release was not installed or confirmed for StaleDays.
    void warnIfStale();
    // Why the announced version is older than one installed (with ": older than ..."); empty when not.
    QString olderThanInstalled(const QVersionNumber& announced, const QString& savePath) const;
    // Why the vendor's signed statement does not vouch for the answer; empty when it does.
    QString statementProblem(const QString& version, const QString& fileName);
    // The verified download replaces the program together with its signature (see InstalledRelease.h).
    bool install(StagedFile& staged, const QString& savePath, const QByteArray& signature,
                 const QString& version);

    LauncherSettings settings_;
    QString folder_;
    QString launcherFileName_;
    ReleaseKey key_;
    QString keyError_;
    ProgressState progress_;
    bool started_ = false;
    QString reason_;
    QString updateError_;  // what went wrong with the update, for the reason when nothing starts
    bool cancelled_ = false;
    std::function<void()> idle_;
    std::function<void(const char*)> installStep_;
};

// The answer without its trailing line break (CR, LF or both); the text itself stays whole.
QString WithoutLineBreak(const QString& answer);

}  // namespace velbrin::launcher
