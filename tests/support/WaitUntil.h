#pragma once
// Processes the calling thread's events until the condition holds; false after the bound (a hang, not a
// measure of speed).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>

namespace velbrin::testing {

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    const QDeadlineTimer deadline(bound);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

}  // namespace velbrin::testing
