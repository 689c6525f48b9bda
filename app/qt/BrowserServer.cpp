#include "app/qt/BrowserServer.h"

#include "app/qt/BrowserEngine.h"
#include "app/qt/KoreanLanguage.h"
#include "app/qt/WebEngineBrowser.h"
#include "session/BrowserPipe.h"

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace velbrin {

namespace {

// The run's end of the pipe. Standard output itself goes to standard error from the start, so that
// nothing the engine or a library prints can be taken for a message.
class Replies {
  public:
    Replies() : fd_(::dup(STDOUT_FILENO)) { ::dup2(STDERR_FILENO, STDOUT_FILENO); }

    // From the UI thread and from the request-hook thread: whole lines, one at a time.
    void Send(const QJsonObject& message) {
        const QByteArray line = browserpipe::Line(message);
        std::lock_guard guard(lock_);
        for (qsizetype sent = 0; sent < line.size();) {
            const ssize_t n = ::write(fd_, line.constData() + sent, static_cast<size_t>(line.size() - sent));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) std::_Exit(0);  // the run is gone: nobody is left to serve
            sent += n;
        }
    }

  private:
    std::mutex lock_;
    const int fd_;
};

void Handle(WebEngineBrowser& browser, Replies& replies, const QJsonObject& message) {
    const QString kind = browserpipe::Kind(message);
    if (kind == QLatin1String("load")) {
        browser.LoadUrl(message.value(QStringLiteral("url")).toString());
    } else if (kind == QLatin1String("run")) {
        const qint64 id = message.value(QStringLiteral("id")).toInteger();
        std::function<void(const QVariant&)> done;
        if (id > 0)
            done = [&replies, id](const QVariant& value) { replies.Send(browserpipe::Result(id, value)); };
        browser.ExecuteJavaScript(message.value(QStringLiteral("code")).toString(),
                                  message.value(QStringLiteral("scriptUrl")).toString(),
                                  message.value(QStringLiteral("startLine")).toInt(), std::move(done));
    }
}

}  // namespace

int ServeBrowser(int& argc, char** argv) {
    Replies replies;
    PrepareBrowserEngine();
    QApplication app(argc, argv);
    velbrin::UseKoreanLanguage();
    QWidget host;  // the engine draws into a window on (an offscreen) screen
    host.resize(1280, 900);
    host.show();
    WebEngineBrowser browser(&host);
    BrowserEvents events;
    events.created = [&replies] { replies.Send(browserpipe::Created()); };
    events.addressChanged = [&replies](const QString& url) { replies.Send(browserpipe::Address(url)); };
    events.loadFinished = [&replies](const QString& url, bool ok) {
        replies.Send(browserpipe::Loaded(url, ok));
    };
    events.pageMessage = [&replies](const QString& text) { replies.Send(browserpipe::Message(text)); };
    // The session stays in one browser, as in the window.
    events.beforePopup = [](const QString&, WindowOpenDisposition disposition) {
        return CancelsNewWindow(disposition);
    };
    events.beforeResourceLoad = [&replies](const QString& url, const RequestHeaders& headers) {
        replies.Send(browserpipe::Request(url, headers));
    };
    browser.setEvents(std::move(events));

    QTimer create;
    create.setInterval(100);
    QObject::connect(&create, &QTimer::timeout, &app, [&] {
        if (browser.CreateBrowser()) create.stop();
    });
    create.start();

    QByteArray pending;
    ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;  // nothing more for now
            if (n == 0) {      // released: the page and its engine go with the process
                input.setEnabled(false);
                app.quit();
                return;
            }
            pending.append(buffer, n);
        }
        for (const QJsonObject& message : browserpipe::TakeMessages(pending))
            Handle(browser, replies, message);
    });
    app.exec();
    std::fflush(nullptr);
    // Nothing here is kept: the engine's own shutdown need not be waited for.
    std::_Exit(0);
}

}  // namespace velbrin
