// The writer thread: records written in order, a full queue that drops its oldest records with one log
// line per overflow while another writer holds the file, pruning past the retention, and a file found
// damaged at a write set aside while writing goes on.
#include "HistoryRecords.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QFile>
#include <QTemporaryDir>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::RankRecord;

namespace {

// The bracketed 4 matches the queue capacity of 4 set in the overflow test.
const QString kOverflowLine =
    QStringLiteral("입찰기록 대기열 가득 참 [4건] - 저장이 밀려 오래된 기록부터 버립니다");

// The log capture lives as long as the test, so lines logged by the writer thread are counted.
class HistoryWriterTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    velbrin::testing::LogCapture log;
    QString path() const { return dir.filePath(kHistoryFileName); }

    // Opens a separate read-only connection, so only committed rows are seen. EXPECT is used
    // because a gtest ASSERT cannot sit in a function returning a value.
    QStringList StoredKeywords() const {
        QStringList out;
        auto store = HistoryStore::OpenToRead(path());
        EXPECT_TRUE(store);
        if (store)
            for (const BidHistoryRecord& r : store->select({})) out << r.keywordId;
        return out;
    }
};

// Another writer of the same file (a second copy of the program) holding its write lock.
class ForeignWriteLock {
  public:
    // BEGIN IMMEDIATE takes the write lock at once and holds it until the destructor rolls back.
    // The 5 s busy timeout lets it wait if the writer thread is mid-write.
    explicit ForeignWriteLock(const QString& path) {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db_), SQLITE_OK);
        sqlite3_busy_timeout(db_, 5000);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~ForeignWriteLock() {
        // The rollback frees the lock so the queued records can be written.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    ForeignWriteLock(const ForeignWriteLock&) = delete;
    ForeignWriteLock& operator=(const ForeignWriteLock&) = delete;

  private:
    sqlite3* db_ = nullptr;
};

TEST_F(HistoryWriterTest, WritesEveryPushedRecordInOrder) {
    {
        HistoryWriter writer({.path = path()});
        for (int i = 0; i < 50; ++i) writer.push(RankRecord(QStringLiteral("k%1").arg(i), 1000, i));
        // flush waits up to 10 s for the queue to drain and reports whether it did.
        ASSERT_TRUE(writer.flush(10s));
        EXPECT_EQ(writer.dropped(), 0);
        // Pushed after the flush, so only the writer's end can store it.
        writer.push(RankRecord(QStringLiteral("last"), 1000, 1));
    }  // the end writes what is still queued
    const QStringList stored = StoredKeywords();
    ASSERT_EQ(stored.size(), 51);
    EXPECT_EQ(stored.first(), QStringLiteral("k0"));
    EXPECT_EQ(stored[49], QStringLiteral("k49"));
    EXPECT_EQ(stored.last(), QStringLiteral("last"));
}

TEST_F(HistoryWriterTest, AFullQueueDropsItsOldestRecordsWithOneLogLinePerOverflow) {
    // With capacity 4, seven pushes while locked drop the three oldest: a0 to a2 go and a3 to a6
    // stay. Two rounds drop 3 + 3 = 6.
    HistoryWriter writer({.path = path(), .queueCapacity = 4});
    writer.push(RankRecord(QStringLiteral("before"), 1000, 1));
    // Flushing first stores before, so it takes no place in the locked queue.
    ASSERT_TRUE(writer.flush(10s));
    for (const char* round : {"a", "b"}) {
        {
            const ForeignWriteLock held(path());
            // pushes return while the file is locked: nothing waits for the disk
            for (int i = 0; i < 7; ++i)
                writer.push(RankRecord(QStringLiteral("%1%2").arg(QLatin1String(round)).arg(i), 1000, i));
        }
        ASSERT_TRUE(writer.flush(10s));
    }
    EXPECT_EQ(StoredKeywords(),
              QStringList({QStringLiteral("before"), QStringLiteral("a3"), QStringLiteral("a4"),
                           QStringLiteral("a5"), QStringLiteral("a6"), QStringLiteral("b3"),
                           QStringLiteral("b4"), QStringLiteral("b5"), QStringLiteral("b6")}));
    EXPECT_EQ(writer.dropped(), 6);
    // Two overflows give two log lines although six records were dropped.
    EXPECT_EQ(log.count(LogChannel::History, kOverflowLine), 2);  // one per overflow, not one per record
}

TEST_F(HistoryWriterTest, PrunesTheRowsPastTheRetentionAtTheStart) {
    velbrin::testing::ScopedTestClock clock(QDateTime(QDate(2026, 12, 16), QTime(12, 0)));
    const std::int64_t day = 24LL * 3600 * 1000;
    const std::int64_t now = clock.now().toMSecsSinceEpoch();
    {
        auto store = HistoryStore::Open(path());
        ASSERT_TRUE(store);
        ASSERT_EQ(store->begin(100), HistoryStore::Result::Ok);
        // With 30 days kept, 31 days back is pruned while 30 days back plus one second stays, so
        // one row is deleted.
        ASSERT_EQ(store->insert({RankRecord(QStringLiteral("old"), now - 31 * day, 1),
                                 RankRecord(QStringLiteral("edge"), now - 30 * day + 1000, 1),
                                 RankRecord(QStringLiteral("new"), now - day, 1)}),
                  HistoryStore::Result::Ok);
        ASSERT_EQ(store->commit(), HistoryStore::Result::Ok);
    }
    HistoryWriter writer({.path = path(), .retentionDays = 30});
    writer.push(RankRecord(QStringLiteral("now"), now, 1));
    ASSERT_TRUE(writer.flush(10s));
    EXPECT_EQ(StoredKeywords(),
              QStringList({QStringLiteral("edge"), QStringLiteral("new"), QStringLiteral("now")}));
    EXPECT_EQ(log.count(LogChannel::History, QStringLiteral("입찰기록 정리 - 30일 지난 기록 1건 삭제")), 1);
}

// If the cutoff followed the clock, five years ahead would prune all three rows. Measured from the
// newest row, only old is 30 days past it.
TEST_F(HistoryWriterTest, PrunesFromTheNewestRowWhenTheClockIsFarAhead) {
    const QDateTime written(QDate(2026, 12, 16), QTime(12, 0));
    const std::int64_t day = 24LL * 3600 * 1000;
    const std::int64_t newest = written.toMSecsSinceEpoch();
    {
        auto store = HistoryStore::Open(path());
        ASSERT_TRUE(store);
        ASSERT_EQ(store->begin(100), HistoryStore::Result::Ok);
        ASSERT_EQ(store->insert({RankRecord(QStringLiteral("old"), newest - 31 * day, 1),
                                 RankRecord(QStringLiteral("edge"), newest - 30 * day + 1000, 1),
                                 RankRecord(QStringLiteral("new"), newest, 1)}),
                  HistoryStore::Result::Ok);
        ASSERT_EQ(store->commit(), HistoryStore::Result::Ok);
    }
    // The machine's clock jumps years ahead; the rows within 30 days of the newest one stay.
    velbrin::testing::ScopedTestClock clock(written.addYears(5));
    {
        HistoryWriter writer({.path = path(), .retentionDays = 30});
        // Nothing is pushed, so only the start-up pruning runs; the writer ends before the rows
        // are read.
        ASSERT_TRUE(writer.flush(10s));
    }
    EXPECT_EQ(StoredKeywords(), QStringList({QStringLiteral("edge"), QStringLiteral("new")}));
    EXPECT_EQ(log.count(LogChannel::History, QStringLiteral("입찰기록 정리 - 30일 지난 기록 1건 삭제")), 1);
}

// The first page survives, so opening succeeds and the damage shows only at a write. The file is
// then set aside and a new one started; dropped 0 means after still reaches the new file.
TEST_F(HistoryWriterTest, AFileDamagedPastItsFirstPageIsSetAsideAtAWriteAndWritingGoesOn) {
    {
        HistoryWriter writer({.path = path()});
        for (int i = 0; i < 400; ++i) writer.push(RankRecord(QStringLiteral("k%1").arg(i), 1000, i));
        ASSERT_TRUE(writer.flush(10s));
    }
    {
        // Everything after the first page (the header and the table list) is overwritten.
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        ASSERT_GT(size, 8192);
        // The 4096-byte offset takes the page size to be 4096.
        f.seek(4096);
        f.write(QByteArray(size - 4096, '\x11'));
    }
    HistoryWriter writer({.path = path()});
    writer.push(RankRecord(QStringLiteral("after"), 2000, 1));
    ASSERT_TRUE(writer.flush(10s));
    EXPECT_EQ(StoredKeywords(), QStringList({QStringLiteral("after")}));
    EXPECT_EQ(writer.dropped(), 0);
    const QStringList lines = log.texts(LogChannel::History).filter(QStringLiteral("입찰기록 DB 손상"));
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("bid_history.damaged-")));
}

}  // namespace
