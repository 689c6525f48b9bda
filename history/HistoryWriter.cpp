#include "history/HistoryWriter.h"

#include "common/Clock.h"
#include "common/Log.h"
#include "history/HistoryStore.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace velbrin {

namespace {

constexpr int kBusyWaitMs = 500;        // one try for the write lock another writer holds
constexpr int kStoppingBusyTries = 10;  // at the end, how long another writer may keep the lock
constexpr int kDamagedTries = 2;        // set-asides of one write before the batch is given up
constexpr auto kReopenPause = std::chrono::seconds(5);
constexpr auto kPruneInterval = std::chrono::hours(1);
constexpr auto kIdleWake = std::chrono::minutes(1);
// Records gather this long (or until half the queue is full, or a flush asks) so that a transaction
// carries many rows: a commit per record would cost the machine more than the records themselves.
constexpr auto kGatherTime = std::chrono::milliseconds(200);

}  // namespace

int HistoryRetentionDays(const QString& iniPath) {
    QSettings ini(iniPath, QSettings::IniFormat);
    const QString key = QStringLiteral("History/RetentionDays");
    if (!ini.contains(key)) {
        ini.setValue(key, kDefaultRetentionDays);
        return kDefaultRetentionDays;
    }
    bool ok = false;
    const int days = ini.value(key).toInt(&ok);
    return ok && days >= 1 ? days : kDefaultRetentionDays;
}

HistoryWriter::HistoryWriter(HistorySettings settings) : settings_(std::move(settings)) {
    thread_ = std::thread([this] { run(); });
}

HistoryWriter::~HistoryWriter() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void HistoryWriter::push(BidHistoryRecord&& record) {
    bool announce = false, wake = false;
    const std::size_t capacity = std::max<std::size_t>(1, settings_.queueCapacity);
    {
        std::lock_guard lock(lock_);
        if (queue_.size() >= capacity) {
            queue_.pop_front();
            ++dropped_;
            ++settledCount_;
            announce = !overflowing_;
            overflowing_ = true;
        }
        queue_.push_back(std::move(record));
        ++pushed_;
        wake = queue_.size() == 1 || queue_.size() == (capacity + 1) / 2;
    }
    if (wake) wake_.notify_one();
    if (announce)
        logw(QStringLiteral("입찰기록 대기열 가득 참 [%1건] - 저장이 밀려 오래된 기록부터 버립니다")
                 .arg(capacity),
             LogChannel::History);
}

bool HistoryWriter::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(lock_);
    ++flushing_;
    wake_.notify_one();
    const bool settled = settled_.wait_for(lock, timeout, [this] { return settledCount_ >= pushed_; });
    --flushing_;
    return settled;
}

std::int64_t HistoryWriter::dropped() const {
    std::lock_guard lock(lock_);
    return dropped_;
}

bool HistoryWriter::ensureStore() {
    if (store_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextOpen_) return false;
    // A file that cannot be opened (and is not damaged) turns the history off with one log line; it is
    // tried again every pause, quietly, until it opens.
    store_ = HistoryStore::Open(settings_.path, !openFailing_);
    openFailing_ = store_ == nullptr;
    if (!store_) nextOpen_ = now + kReopenPause;
    return store_ != nullptr;
}

void HistoryWriter::pruneIfDue() {
    const auto now = std::chrono::steady_clock::now();
    if (!store_ || now < nextPrune_) return;
    nextPrune_ = now + kPruneInterval;
    // Never a row newer than the retention measured back from the newest row: a clock set far ahead
    // must not empty the history.
    const int days = settings_.retentionDays;
    std::int64_t cutoff = CurrentClock().now().addDays(-days).toMSecsSinceEpoch();
    if (const auto newest = store_->newestAt())
        cutoff = std::min<std::int64_t>(
            cutoff, QDateTime::fromMSecsSinceEpoch(*newest).addDays(-days).toMSecsSinceEpoch() + 1);
    const int deleted = store_->pruneBefore(cutoff);
    if (deleted > 0)
        logw(QStringLiteral("입찰기록 정리 - %1일 지난 기록 %2건 삭제")
                 .arg(settings_.retentionDays)
                 .arg(deleted),
             LogChannel::History);
}

// Takes the write lock of an open database. While another writer holds it the records stay in the queue
// (a full one drops its oldest); a damaged file is set aside and a new one started.
bool HistoryWriter::lockForWrite() {
    int busy = 0, damaged = 0;
    while (ensureStore()) {
        switch (store_->begin(kBusyWaitMs)) {
            case HistoryStore::Result::Ok:
                return true;
            case HistoryStore::Result::Busy: {
                std::lock_guard lock(lock_);
                if (stop_ && ++busy >= kStoppingBusyTries) return false;
                break;
            }
            case HistoryStore::Result::Damaged:
                if (++damaged > kDamagedTries) return false;
                replaceDamaged();
                break;
            case HistoryStore::Result::Failed:
                return false;
        }
    }
    return false;
}

void HistoryWriter::replaceDamaged() {
    store_.reset();
    const QString aside = HistoryStore::SetAside(settings_.path);
    if (aside.isEmpty()) {
        logw(QStringLiteral("입찰기록 DB 손상 [%1] - 옮길 수 없어 기록을 멈춥니다").arg(settings_.path),
             LogChannel::History);
        nextOpen_ = std::chrono::steady_clock::now() + kReopenPause;
        return;
    }
    logw(QStringLiteral("입찰기록 DB 손상 [%1] - [%2] 로 옮기고 새로 시작합니다")
             .arg(settings_.path, QFileInfo(aside).fileName()),
         LogChannel::History);
    ensureStore();
}

std::size_t HistoryWriter::write(const std::deque<BidHistoryRecord>& batch, bool locked) {
    const std::vector<BidHistoryRecord> rows(batch.begin(), batch.end());
    for (int attempt = 0; locked && attempt <= kDamagedTries; ++attempt) {
        HistoryStore::Result result = store_->insert(rows);
        if (result == HistoryStore::Result::Ok) result = store_->commit();
        if (result == HistoryStore::Result::Ok) return rows.size();
        store_->rollback();
        if (result != HistoryStore::Result::Damaged) break;
        replaceDamaged();
        locked = lockForWrite();
    }
    if (!failing_)
        logw(QStringLiteral("입찰기록 저장 실패 [%1] - 기록 %2건 버림").arg(settings_.path).arg(rows.size()),
             LogChannel::History);
    failing_ = true;
    return 0;
}

void HistoryWriter::run() {
    ensureStore();
    pruneIfDue();
    std::unique_lock lock(lock_);
    for (;;) {
        wake_.wait_for(lock, kIdleWake, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) {
            if (stop_) break;
            lock.unlock();
            if (ensureStore()) pruneIfDue();
            lock.lock();
            continue;
        }
        const std::size_t half = (std::max<std::size_t>(1, settings_.queueCapacity) + 1) / 2;
        wake_.wait_for(lock, kGatherTime,
                       [this, half] { return stop_ || flushing_ > 0 || queue_.size() >= half; });
        lock.unlock();
        const bool locked = lockForWrite();
        std::deque<BidHistoryRecord> batch;
        lock.lock();
        batch.swap(queue_);
        overflowing_ = false;
        lock.unlock();
        const std::size_t written = write(batch, locked);
        if (written > 0) {
            failing_ = false;
            Q_EMIT committed();
        }
        lock.lock();
        dropped_ += static_cast<std::int64_t>(batch.size() - written);
        settledCount_ += static_cast<std::int64_t>(batch.size());
        settled_.notify_all();
    }
}

}  // namespace velbrin
