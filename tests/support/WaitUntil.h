#pragma once
// Keeps the calling thread's event loop running (timers, queued calls, the browser's work, the views)
// until the condition holds; false after the bound in milliseconds (a hang, not a measure of speed).
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace velbrin::testing {

inline bool WaitUntil(const std::function<bool()>& done, int ms = 60000) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(25, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

}  // namespace velbrin::testing
