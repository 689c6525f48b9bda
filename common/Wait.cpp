#include "common/Wait.h"

#include "common/Clock.h"
#include "common/SharedState.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace velbrin {

namespace {

std::atomic<bool> g_shutdown{false};
std::mutex g_shutdownLock;
std::condition_variable g_shutdownSignal;
thread_local WaitObserver t_waitObserver;
constexpr std::int64_t kObservedWaitMs = 1000;

}  // namespace

// The system clock's wait lives beside the shutdown it watches.
bool SystemClock::wait(std::int64_t ms) {
    if (g_shutdown.load()) return true;
    if (QThread::currentThread()->eventDispatcher() != nullptr) {
        // The thread runs an event loop: keep dispatching its events until the timer fires.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer shutdownPoll;  // shutdown is a plain flag; look at it a few times a second
        QObject::connect(&shutdownPoll, &QTimer::timeout, &loop, [&loop] {
            if (g_shutdown.load()) loop.quit();
        });
        timer.start(static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT32_MAX)));
        shutdownPoll.start(100);
        loop.exec();
        return true;
    }
    std::unique_lock lock(g_shutdownLock);
    g_shutdownSignal.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(ms, 0)),
                              [] { return g_shutdown.load(); });
    return true;
}

bool PumpedWait(const QString& name, std::int64_t ms) {
    Q_UNUSED(name);  // every wait has a timer of its own: the name tells a reader which wait it is
    const bool observed = t_waitObserver && ms >= kObservedWaitMs && !g_shutdown.load();
    if (observed) t_waitObserver(CurrentClock().now().addMSecs(ms));
    const bool waited = CurrentClock().wait(ms);
    if (observed && t_waitObserver) t_waitObserver(QDateTime());
    return waited;
}

void SetThreadWaitObserver(WaitObserver observer) {
    t_waitObserver = std::move(observer);
}

bool LoginWait(int count) {
    for (int i = 0; i < count; ++i) {
        if (!LoginInProgress.load() || g_shutdown.load()) break;
        PumpedWait(QStringLiteral("ABCDE10101") + QString::number(QRandomGenerator::global()->bounded(9999)),
                   3000);
    }
    return true;
}

void RequestShutdown() {
    {
        std::lock_guard lock(g_shutdownLock);
        g_shutdown = true;
    }
    g_shutdownSignal.notify_all();
}

void ResetShutdown() {
    std::lock_guard lock(g_shutdownLock);
    g_shutdown = false;
}

bool ShutdownRequested() {
    return g_shutdown.load();
}

}  // namespace velbrin
