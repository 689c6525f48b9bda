/*
 * Keeps bid history rows in one SQLite file. Open runs Prepare (private file, WAL, schema, a
 * missing estimate column added); on a corrupt or not-a-database code it moves the file and its
 * journal files aside with SetAside and prepares once more. OpenToRead opens read-only and never
 * changes the schema. Writers call begin, insert, commit, and rollback on failure. ResultOf sorts
 * SQLite codes into Ok, Busy, Damaged and Failed, so a caller can tell waiting from setting the
 * file aside.
 */
#include "history/HistoryStore.h"

#include "common/Clock.h"
#include "common/Log.h"
#include "common/PrivateFiles.h"

#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velbrin {

namespace {

// The rank, bid, accepted, balance and estimate columns are nullable, so an absent value is stored
// as NULL, not 0. The two indexes cover the keyword and time filters of query and the time cut of
// pruneBefore.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS history("
    " id INTEGER PRIMARY KEY,"
    " at INTEGER NOT NULL,"
    " kind TEXT NOT NULL,"
    " account TEXT NOT NULL, customer TEXT NOT NULL,"
    " campaign_id TEXT NOT NULL, group_id TEXT NOT NULL, label TEXT NOT NULL,"
    " keyword_id TEXT NOT NULL, keyword TEXT NOT NULL, device TEXT NOT NULL,"
    " target_rank INTEGER NOT NULL, rank INTEGER, bid_before INTEGER, bid_after INTEGER,"
    " accepted INTEGER, balance INTEGER, estimate INTEGER);"
    "CREATE INDEX IF NOT EXISTS history_keyword_at ON history(keyword_id, at);"
    "CREATE INDEX IF NOT EXISTS history_at ON history(at);";

// This list ends in ", " because query appends "estimate" or "NULL". Either way there are 18
// columns at the positions 0 to 17 that query reads.
const char kColumns[] =
    "id, at, kind, account, customer, campaign_id, group_id, label, keyword_id, keyword, device, "
    "target_rank, rank, bid_before, bid_after, accepted, balance, ";

// With extended codes on, the primary code sits in the low byte. Example: SQLITE_CORRUPT_VTAB is
// 267, and 267 & 0xff = 11, which is SQLITE_CORRUPT.
bool IsDamage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

HistoryStore::Result ResultOf(int code) {
    // DONE and ROW are success codes from sqlite3_step. BUSY and LOCKED, extended variants
    // included, map to Busy, so the writer waits instead of setting the file aside.
    if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW) return HistoryStore::Result::Ok;
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED) return HistoryStore::Result::Busy;
    if (IsDamage(code)) return HistoryStore::Result::Damaged;
    return HistoryStore::Result::Failed;
}

// One prepared statement, finalized on every path.
class Statement {
  public:
    // The prepare code is kept, not raised, so callers must check ok() before use. On failure
    // stmt_ stays null, and finalizing null does nothing.
    Statement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return code_ == SQLITE_OK; }
    int code() const { return code_; }
    sqlite3_stmt* get() const { return stmt_; }

    void bind(int i, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed when bind
        // returns.
        sqlite3_bind_text(stmt_, i, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, std::int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
    template <class T>
    void bind(int i, const std::optional<T>& value) {
        // An empty optional binds NULL, which matches the nullable columns.
        if (value)
            sqlite3_bind_int64(stmt_, i, static_cast<std::int64_t>(*value));
        else
            sqlite3_bind_null(stmt_, i);
    }
    QString text(int i) const {
        // Reading the text before its byte count makes the count refer to the UTF-8 form. A NULL
        // column gives no bytes and an empty QString.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt_, i));
    }
    std::optional<std::int64_t> number(int i) const {
        // The type is checked because sqlite3_column_int64 returns 0 for NULL.
        if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
        return sqlite3_column_int64(stmt_, i);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int code_ = SQLITE_OK;
};

const QLatin1String kRankKind("rank");
const QLatin1String kBidKind("bid");

// Files written before the estimate was kept lack its column.
bool HasEstimateColumn(sqlite3* db) {
    // A returned row means the column exists. A statement that fails to prepare counts as no
    // column.
    Statement s(db, "SELECT 1 FROM pragma_table_info('history') WHERE name = 'estimate'");
    return s.ok() && sqlite3_step(s.get()) == SQLITE_ROW;
}

// Opens the file and readies it (WAL, schema); the SQLite code of the first failure.
int Prepare(const QString& path, sqlite3** db) {
    // SQLite gives its journal files the database's mode: made 0600 here, they are private too.
    CreatePrivateIfMissing(path);
    // With NOMUTEX the connection has no lock of its own, so one HistoryStore must be used by one
    // thread at a time.
    int code = sqlite3_open_v2(QFile::encodeName(path).constData(), db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) return code;
    // Extended codes are needed for the masks in IsDamage and ResultOf.
    sqlite3_extended_result_codes(*db, 1);
    // Other connections' locks are waited on for up to 2000 ms before a call reports busy.
    sqlite3_busy_timeout(*db, 2000);
    // WAL lets a read-only connection read while a writer writes.
    code = sqlite3_exec(*db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return code;
    code = sqlite3_exec(*db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return code;
    // IF NOT EXISTS makes this a no-op on an existing file.
    code = sqlite3_exec(*db, kSchema, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return code;
    // In a file from before the estimate column, the ALTER adds it, and its code becomes Prepare's
    // result.
    if (!HasEstimateColumn(*db))
        return sqlite3_exec(*db, "ALTER TABLE history ADD COLUMN estimate INTEGER", nullptr, nullptr,
                            nullptr);
    return SQLITE_OK;
}

// A failed open can still leave a handle that must be closed. Setting db to null lets the retry
// Prepare start fresh.
void Close(sqlite3*& db) {
    sqlite3_close_v2(db);
    db = nullptr;
}

}  // namespace

HistoryStore::HistoryStore(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}

HistoryStore::~HistoryStore() {
    sqlite3_close_v2(db_);
}

// completeBaseName keeps everything before the last suffix, so "bid_history.sqlite" gives
// "bid_history.damaged-<stamp>.sqlite" in the same folder.
QString HistoryStore::SetAsideName(const QString& path, const QDateTime& at) {
    const QFileInfo file(path);
    return file.dir().filePath(file.completeBaseName() + QStringLiteral(".damaged-") +
                               at.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('.') +
                               file.suffix());
}

QString HistoryStore::SetAside(const QString& path) {
    QString aside = SetAsideName(path, CurrentClock().now());
    // When the name is taken (two set-asides in one second), ".2", ".3" and so on are appended
    // after the suffix, with the clock reread on each try.
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = SetAsideName(path, CurrentClock().now()) + QLatin1Char('.') + QString::number(n);
    // A failed rename leaves the file where it was and gives an empty name. Open then stops and
    // logs.
    if (!QFile::rename(path, aside)) return {};
    // The journal files belong to the damaged file; a new database must not pick them up.
    for (const char* journal : {"-wal", "-shm"})
        if (QFileInfo::exists(path + QLatin1String(journal)))
            QFile::rename(path + QLatin1String(journal), aside + QLatin1String(journal));
    return aside;
}

std::unique_ptr<HistoryStore> HistoryStore::Open(const QString& path, bool logFailure) {
    sqlite3* db = nullptr;
    int code = Prepare(path, &db);
    // The handle now belongs to the HistoryStore, whose destructor closes it.
    if (code == SQLITE_OK) return std::unique_ptr<HistoryStore>(new HistoryStore(db, path));
    const QString reason = QString::fromUtf8(sqlite3_errstr(code));
    Close(db);
    // Only a file that is no database or a damaged one is moved aside. Busy (another copy writing),
    // read-only, I/O errors, a full disk or no memory say nothing about the file: it is tried again later.
    if (IsDamage(code) && QFileInfo::exists(path)) {
        const QString aside = SetAside(path);
        // This path logs even when logFailure is off and gives up without a second try.
        if (aside.isEmpty()) {
            logw(
                QStringLiteral("입찰기록 DB 열기 실패 [%1] - %2 (옮길 수 없음, 기록 중지)").arg(path, reason),
                LogChannel::History);
            return nullptr;
        }
        logw(QStringLiteral("입찰기록 DB 손상 [%1] - %2 : [%3] 로 옮기고 새로 시작합니다")
                 .arg(path, reason, QFileInfo(aside).fileName()),
             LogChannel::History);
        // There is only one retry, on the fresh file. If it fails, the code falls through to the
        // general log with the new reason.
        code = Prepare(path, &db);
        if (code == SQLITE_OK) return std::unique_ptr<HistoryStore>(new HistoryStore(db, path));
        Close(db);
    }
    // logFailure lets a caller log only the first of a series of failed opens.
    if (logFailure)
        logw(QStringLiteral("입찰기록 DB 열기 실패 [%1] - %2 (기록 중지)")
                 .arg(path, QString::fromUtf8(sqlite3_errstr(code))),
             LogChannel::History);
    return nullptr;
}

std::unique_ptr<HistoryStore> HistoryStore::OpenToRead(const QString& path) {
    // A missing file gives null at once, because a read-only open never creates one.
    if (!QFileInfo::exists(path)) return nullptr;
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        Close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    return std::unique_ptr<HistoryStore>(new HistoryStore(db, path));
}

// Runs SQL that returns no rows and maps its code.
HistoryStore::Result HistoryStore::step(const char* sql) {
    return ResultOf(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

HistoryStore::Result HistoryStore::begin(int busyMs) {
    // The timeout set here stays in effect for later statements on this connection. IMMEDIATE
    // takes the write lock at BEGIN, so Busy shows up here and not in the middle of an insert.
    sqlite3_busy_timeout(db_, busyMs);
    return step("BEGIN IMMEDIATE");
}

HistoryStore::Result HistoryStore::commit() {
    return step("COMMIT");
}

void HistoryStore::rollback() {
    // Autocommit on means no transaction is open (none was begun, or SQLite already rolled it back
    // after an error), so ROLLBACK is sent only when one is.
    if (!sqlite3_get_autocommit(db_)) step("ROLLBACK");
}

HistoryStore::Result HistoryStore::insert(const std::vector<BidHistoryRecord>& records) {
    // One statement is prepared and reused for every record.
    Statement s(db_,
                "INSERT INTO history(at, kind, account, customer, campaign_id, group_id, label, keyword_id,"
                " keyword, device, target_rank, rank, bid_before, bid_after, accepted, balance, estimate)"
                " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    if (!s.ok()) return ResultOf(s.code());
    for (const BidHistoryRecord& r : records) {
        s.bind(1, r.atMs);
        s.bind(2, r.kind == BidHistoryKind::Rank ? QString(kRankKind) : QString(kBidKind));
        s.bind(3, r.account);
        s.bind(4, r.customerId);
        s.bind(5, r.campaignId);
        s.bind(6, r.groupId);
        s.bind(7, r.label);
        s.bind(8, r.keywordId);
        s.bind(9, r.keyword);
        s.bind(10, r.device);
        s.bind(11, std::int64_t{r.targetRank});
        s.bind(12, r.rank);
        s.bind(13, r.bidBefore);
        s.bind(14, r.bidAfter);
        s.bind(15, r.accepted);
        s.bind(16, r.balance);
        s.bind(17, r.estimate);
        const int code = sqlite3_step(s.get());
        // The first failing row ends the call. Earlier rows stay uncommitted in the open
        // transaction for the caller to roll back.
        if (code != SQLITE_DONE) return ResultOf(code);
        // Reset and clear before the next row, so nothing from the previous record carries over.
        sqlite3_reset(s.get());
        sqlite3_clear_bindings(s.get());
    }
    return Result::Ok;
}

int HistoryStore::pruneBefore(std::int64_t atMs) {
    Statement s(db_, "DELETE FROM history WHERE at < ?1");
    if (!s.ok()) return -1;
    s.bind(1, atMs);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return -1;
    // Counts the rows changed by the last statement on this connection.
    return sqlite3_changes(db_);
}

std::optional<std::int64_t> HistoryStore::newestAt() const {
    // MAX over an empty table returns one NULL row, which number turns into none.
    Statement s(db_, "SELECT MAX(at) FROM history");
    if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    return s.number(0);
}

std::optional<std::vector<BidHistoryRecord>> HistoryStore::query(const HistoryFilter& f) const {
    // The estimate column is checked on each query because a read-only file may predate it. An
    // empty filter text matches every row through "?4 = ''". Ties in time are ordered by id, that
    // is, by insert order.
    const QByteArray sql = QByteArray("SELECT ") + kColumns + (HasEstimateColumn(db_) ? "estimate" : "NULL") +
                           " FROM history WHERE at >= ?1 AND at <= ?2 AND id > ?3"
                           " AND (?4 = '' OR account = ?4) AND (?5 = '' OR group_id = ?5)"
                           " AND (?6 = '' OR keyword_id = ?6) ORDER BY at, id";
    Statement s(db_, sql.constData());
    std::vector<BidHistoryRecord> out;
    if (!s.ok()) return std::nullopt;
    s.bind(1, f.sinceMs);
    s.bind(2, f.untilMs);
    s.bind(3, f.afterId);
    s.bind(4, f.account);
    s.bind(5, f.groupId);
    s.bind(6, f.keywordId);
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(s.get())) == SQLITE_ROW) {
        BidHistoryRecord r;
        // The NOT NULL columns default to 0 only as a formality.
        r.id = s.number(0).value_or(0);
        r.atMs = s.number(1).value_or(0);
        // Any kind text other than "bid" is read as a rank record.
        r.kind = s.text(2) == kBidKind ? BidHistoryKind::Bid : BidHistoryKind::Rank;
        r.account = s.text(3);
        r.customerId = s.text(4);
        r.campaignId = s.text(5);
        r.groupId = s.text(6);
        r.label = s.text(7);
        r.keywordId = s.text(8);
        r.keyword = s.text(9);
        r.device = s.text(10);
        r.targetRank = static_cast<int>(s.number(11).value_or(0));
        if (const auto rank = s.number(12)) r.rank = static_cast<int>(*rank);
        r.bidBefore = s.number(13);
        r.bidAfter = s.number(14);
        // Any stored value other than 0 reads as accepted, matching the 1 and 0 that insert binds
        // for true and false.
        if (const auto accepted = s.number(15)) r.accepted = *accepted != 0;
        r.balance = s.number(16);
        r.estimate = s.number(17);
        out.push_back(std::move(r));
    }
    if (code != SQLITE_DONE) return std::nullopt;  // a damaged page or an I/O error cut the rows short
    return out;
}

std::vector<BidHistoryRecord> HistoryStore::select(const HistoryFilter& filter) const {
    // A failed query and an empty result both come back as an empty list here.
    return query(filter).value_or(std::vector<BidHistoryRecord>{});
}

}  // namespace velbrin
