#pragma once
// Keeps the calling thread's events running until the condition holds; false after the bound (a hang,
// not a measure of speed). A thread without an event loop just polls.
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace velbrin::testing {

// Runs the calling thread's event loop for about one slice: posted events, timers and deferred deletes
// (the browser engine relies on all three); sleeps where the thread has no event loop.
inline void RunEventsForSlice(std::chrono::milliseconds slice = std::chrono::milliseconds(25)) {
    if (QThread::currentThread()->eventDispatcher() == nullptr) {
        QThread::msleep(static_cast<unsigned long>(slice.count()));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(slice, &loop, &QEventLoop::quit);
    loop.exec();
}

// The slice is how long the events run between two looks at the condition.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(60),
               std::chrono::milliseconds slice = std::chrono::milliseconds(25)) {
    const QDeadlineTimer deadline(bound);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        RunEventsForSlice(slice);
    }
    return true;
}

}  // namespace velbrin::testing
