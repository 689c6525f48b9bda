#pragma once
// The rank and bid history on disk: one SQLite database in WAL mode. A file that is no database (or turns
// out damaged) is set aside under a dated name and a new one is started; any other failure to open leaves
// the file as it is.
#include "bidding/BidHistory.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

namespace velbrin {

inline const QString kHistoryFileName = QStringLiteral("bid_history.sqlite");

// Which rows a query returns: every field left empty (or zero) matches all.
struct HistoryFilter {
    QString account, groupId, keywordId;
    std::int64_t sinceMs = 0;
    std::int64_t untilMs = std::numeric_limits<std::int64_t>::max();
    std::int64_t afterId = 0;  // rows stored after this one (a view following new rows)
};

class HistoryStore {
  public:
    // Opens (or creates) the database; a damaged file is set aside with a log line and a new one made.
    // Null when it cannot be opened for another reason (busy, read-only, I/O, a full disk, no memory):
    // the file stays untouched, and the failure is logged when logFailure is set.
    static std::unique_ptr<HistoryStore> Open(const QString& path, bool logFailure = true);
    // Opens an existing database to read; null when there is none or it cannot be read.
    static std::unique_ptr<HistoryStore> OpenToRead(const QString& path);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const QString& path() const { return path_; }

    enum class Result { Ok, Busy, Damaged, Failed };
    // Takes the write lock (waits busyMs for another writer); then insert and commit.
    Result begin(int busyMs);
    Result insert(const std::vector<BidHistoryRecord>& records);
    Result commit();
    void rollback();
    // Deletes the rows older than the time; the number deleted, or -1.
    int pruneBefore(std::int64_t atMs);
    // The time of the newest row; none in an empty (or unreadable) database.
    std::optional<std::int64_t> newestAt() const;

    // Rows in time order; none when the query fails.
    std::vector<BidHistoryRecord> select(const HistoryFilter& filter) const;
    // The same rows, or nothing when the database could not be read to the end.
    std::optional<std::vector<BidHistoryRecord>> query(const HistoryFilter& filter) const;

    // The name a damaged file is set aside under: "bid_history.damaged-YYYYMMDD-HHMMSS.sqlite".
    static QString SetAsideName(const QString& path, const QDateTime& at);
    // Moves the damaged file (and its journal files) aside; the new name, empty when it could not.
    static QString SetAside(const QString& path);

  private:
    HistoryStore(sqlite3* db, QString path);
    Result step(const char* sql);

    sqlite3* db_;
    QString path_;
};

}  // namespace velbrin
