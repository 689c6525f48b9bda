#pragma once
// A worker thread for the bid loops: a run handler called again and again until a stop is requested,
// a stopped query, and an integer tag (the run-wanted marker that the watchdog reads).
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velbrin {

class LoopThread {
  public:
    using RunHandler = std::function<void(LoopThread&)>;
    using ErrorHandler = std::function<void(const QString& message)>;

    explicit LoopThread(QString name);
    ~LoopThread();  // asks the thread to stop and waits for it
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    const QString& name() const { return name_; }
    // Set before start(); the handler runs on the worker thread.
    void setRunHandler(RunHandler handler);
    // Called on the worker thread with the message of a failure that escaped the handler (the thread ends).
    void setErrorHandler(ErrorHandler handler);

    // Starts the thread; no effect (false) while it runs.
    bool start();
    // Asks the thread to end after the handler call under way.
    void requestStop();
    bool stopRequested() const { return stopRequested_.load(); }
    // True when the thread is not running (never started, ended, or ended by a failure).
    bool stopped() const { return !running_.load(); }
    // Waits until the thread has ended; false when it still runs after the timeout.
    bool waitStopped(std::chrono::milliseconds timeout);

    int tag() const { return tag_.load(); }
    void setTag(int tag) { tag_.store(tag); }

  private:
    void body();

    QString name_;
    RunHandler run_;
    ErrorHandler onError_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<int> tag_{0};
    std::mutex lock_;  // guards thread_, run_, onError_ and the end signal
    std::condition_variable ended_;
};

}  // namespace velbrin
