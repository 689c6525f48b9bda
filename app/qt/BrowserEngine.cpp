#include "app/qt/BrowserEngine.h"

#include <unistd.h>
#include <QCoreApplication>

namespace velbrin {

bool PrepareBrowserEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return false;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}

}  // namespace velbrin
