#include "app/qt/BrowserEngine.h"

#include <unistd.h>
#include <QByteArrayList>
#include <QCoreApplication>

namespace velbrin {

namespace {

// Chromium slows or stops pages it believes out of sight; the sign-in drives the page while the window
// shows another page, is minimised or covered, so nothing of it may be put in the background.
const char* const kKeepRunningFlags[] = {
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows",
};

}  // namespace

void AddKeepRunningFlags() {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").trimmed();
    const QByteArrayList present = flags.split(' ');
    for (const char* flag : kKeepRunningFlags) {
        if (present.contains(QByteArray(flag))) continue;
        if (!flags.isEmpty()) flags += ' ';
        flags += flag;
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

bool PrepareBrowserEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    AddKeepRunningFlags();
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return false;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}

}  // namespace velbrin
