#pragma once
// The browser of a headless run: the embedded browser running in a child process (this program with
// --browser-process), spoken to over its standard input and output (session/BrowserPipe.h). Releasing
// it ends the child, so that between sign-ins the run holds none of the browser engine; creating it
// again starts a new one.
#include "session/Browser.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QThreadPool>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace velbrin {

class BrowserProcess : public QObject, public Browser {
  public:
    // program and arguments: what starts the child. pageBound: how long a child may take to make its
    // page before the next CreateBrowser ends it and starts another.
    BrowserProcess(QString program, QStringList arguments,
                   std::chrono::milliseconds pageBound = std::chrono::seconds(60), QObject* parent = nullptr);
    // Ends the child, waiting for the request hook's call in progress.
    ~BrowserProcess() override;

    void setEvents(BrowserEvents events) override;
    // Starts the child when none runs, or in place of one that did not make its page within pageBound;
    // true once its page exists.
    bool CreateBrowser() override;
    bool Initialized() const override;
    void LoadUrl(const QString& url) override;
    QString CurrentUrl() const override;
    void ExecuteJavaScript(const QString& code, const QString& scriptUrl = {}, int startLine = 0,
                           std::function<void(const QVariant&)> done = {}) override;
    void ShowDevTools(const QPoint&) override {}  // no screen to show them on
    // Ends the child (its page, cookies and engine processes with it).
    void ReleaseEngine() override;

    // The child's process id; 0 when none runs.
    qint64 processId() const;

  private:
    void ReadReplies();
    void Handle(const QJsonObject& message);
    void ChildEnded();
    // Ends the child: asked (its input closed) or killed at once, and killed when it does not end.
    void End(bool asked);
    void Send(const QJsonObject& message);

    const QString program_;
    const QStringList arguments_;
    const std::chrono::milliseconds pageBound_;
    BrowserEvents events_;
    std::mutex hookLock_;     // events_.beforeResourceLoad is read on the hook thread
    QThreadPool hookThread_;  // one thread: the request hook's calls in order, never on the UI thread
    std::unique_ptr<QProcess> child_;
    QElapsedTimer started_;  // since the child was started
    QByteArray pending_;     // the start of a line not yet complete
    bool created_ = false;
    bool releasing_ = false;
    QString url_;
    QString pendingUrl_;  // asked for while no child ran: loaded in the next
    std::map<qint64, std::function<void(const QVariant&)>> waiting_;  // scripts' results by id
    qint64 lastScript_ = 0;
};

}  // namespace velbrin
