#pragma once
// The one writer of the history database: its own thread, fed through a bounded queue, so a bid pass
// never waits for the disk. When the queue is full the oldest records go (one log line per overflow);
// a damaged database is set aside and a new one started; rows past the retention (counted back from
// the newest row when the clock is ahead of it) are pruned.
#include "bidding/BidHistory.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace velbrin {

class HistoryStore;

inline constexpr int kDefaultRetentionDays = 90;
inline constexpr std::size_t kDefaultHistoryQueue = 10000;

struct HistorySettings {
    QString path;
    int retentionDays = kDefaultRetentionDays;
    std::size_t queueCapacity = kDefaultHistoryQueue;
};

// The retention of the data folder's "Velbrin5.ini" ([History] RetentionDays; written with the
// default when missing, so the user sees what can be set).
int HistoryRetentionDays(const QString& iniPath);

class HistoryWriter : public QObject {
    Q_OBJECT
  public:
    explicit HistoryWriter(HistorySettings settings);
    // Writes what is queued, then ends the thread.
    ~HistoryWriter() override;

    const QString& path() const { return settings_.path; }
    // Queues the record; never waits for the disk. A full queue loses its oldest record.
    void push(BidHistoryRecord&& record);
    // Waits until every record pushed so far is written or dropped; false when the time ran out.
    bool flush(std::chrono::milliseconds timeout);
    // Records lost to a full queue or a failed write since the start.
    std::int64_t dropped() const;

  Q_SIGNALS:
    // New rows are in the database (emitted on the writer's thread).
    void committed();

  private:
    void run();
    bool ensureStore();
    void pruneIfDue();
    bool lockForWrite();
    void replaceDamaged();
    // The batch's rows written (all or none).
    std::size_t write(const std::deque<BidHistoryRecord>& batch, bool locked);

    const HistorySettings settings_;
    std::unique_ptr<HistoryStore> store_;  // the writer thread's own
    std::chrono::steady_clock::time_point nextOpen_{}, nextPrune_{};
    bool failing_ = false;      // the last write failed (logged once until one succeeds)
    bool openFailing_ = false;  // the last open failed (logged once until one succeeds)

    mutable std::mutex lock_;
    std::condition_variable wake_, settled_;
    std::deque<BidHistoryRecord> queue_;
    bool overflowing_ = false;  // the current overflow has been logged
    bool stop_ = false;
    int flushing_ = 0;  // flushes waiting: the writer writes without gathering
    std::int64_t pushed_ = 0, settledCount_ = 0, dropped_ = 0;
    std::thread thread_;
};

}  // namespace velbrin
