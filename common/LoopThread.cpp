/*
 * Runs a handler over and over on its own std::thread until a stop is requested or the handler
 * throws, reporting the loop's start and end to RunCounts. start refuses while a run is live and
 * first reaps a finished thread. body copies the handlers under the lock, so handlers set mid-run
 * take effect only at the next start. The destructor requests a stop and waits, with no timeout,
 * for the run to end.
 */
#include "common/LoopThread.h"

#include "common/RunCounts.h"

#include <exception>

namespace velbrin {

LoopThread::LoopThread(QString name) : name_(std::move(name)) {}

LoopThread::~LoopThread() {
    requestStop();
    std::unique_lock lock(lock_);
    ended_.wait(lock, [this] { return !running_.load(); });
    if (thread_.joinable()) thread_.join();
}

void LoopThread::setRunHandler(RunHandler handler) {
    std::lock_guard lock(lock_);
    run_ = std::move(handler);
}

void LoopThread::setErrorHandler(ErrorHandler handler) {
    std::lock_guard lock(lock_);
    onError_ = std::move(handler);
}

bool LoopThread::start() {
    std::lock_guard lock(lock_);
    if (running_.load()) return false;
    if (thread_.joinable()) thread_.join();  // the previous run has ended; its thread only needs reaping
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this] { body(); });
    return true;
}

void LoopThread::requestStop() {
    stopRequested_ = true;
}

bool LoopThread::waitStopped(std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    // On timeout the thread keeps running and false is returned; a later call or the destructor
    // still joins it.
    if (!ended_.wait_for(lock, timeout, [this] { return !running_.load(); })) return false;
    if (thread_.joinable()) thread_.join();
    return true;
}

void LoopThread::body() {
    RunHandler run;
    ErrorHandler onError;
    {
        std::lock_guard lock(lock_);
        run = run_;
        onError = onError_;
    }
    RunCounts::instance().loopRunning(CountedAccount(), name_, true);
    try {
        while (run && !stopRequested_.load()) run(*this);
    } catch (const std::exception& e) {
        if (onError) onError(QString::fromUtf8(e.what()));
    } catch (...) {
        if (onError) onError(QStringLiteral("unknown error"));
    }
    RunCounts::instance().loopRunning(CountedAccount(), name_, false);
    std::lock_guard lock(lock_);
    running_ = false;
    ended_.notify_all();
}

}  // namespace velbrin
