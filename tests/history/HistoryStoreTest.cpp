// The history database: records kept whole, the queries of the view and the export, a damaged file
// set aside; the CSV form and the run summary.
#include "HistoryRecords.h"
#include "history/HistoryCsv.h"
#include "history/HistoryStore.h"
#include "history/HistorySummary.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestClock.h"
#include "tests/support/Umask.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace velbrin;
using velbrin::testing::BidRecord;
using velbrin::testing::RankRecord;

namespace {

// Each test gets its own temporary directory, and path() is the history file inside it, so no test
// sees another's database.
class HistoryStoreTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(kHistoryFileName); }

    // The store assigns ids on insert, so the ids are zeroed before the rows read back are
    // compared with the records as they were built.
    static std::vector<BidHistoryRecord> WithoutIds(std::vector<BidHistoryRecord> rows) {
        for (BidHistoryRecord& r : rows) r.id = 0;
        return rows;
    }
    // Writes the rows in one begin, insert and commit sequence. ASSERT inside a void helper only
    // returns from the helper, so a failed step does not stop the calling test by itself.
    static void Store(HistoryStore& store, const std::vector<BidHistoryRecord>& rows) {
        ASSERT_EQ(store.begin(100), HistoryStore::Result::Ok);
        ASSERT_EQ(store.insert(rows), HistoryStore::Result::Ok);
        ASSERT_EQ(store.commit(), HistoryStore::Result::Ok);
    }
};

TEST_F(HistoryStoreTest, KeepsEveryFieldOfRankAndBidRecords) {
    auto store = HistoryStore::Open(path());
    ASSERT_TRUE(store);
    // Rank -1 with no bid before and no balance checks that a negative rank and empty optional
    // fields survive the round trip unchanged.
    BidHistoryRecord unknown = RankRecord(QStringLiteral("k1"), 3000, -1);
    unknown.bidBefore.reset();
    unknown.balance.reset();
    const std::vector<BidHistoryRecord> rows = {
        RankRecord(QStringLiteral("k1"), 1000, 7), BidRecord(QStringLiteral("k1"), 2000, 450, 520, true),
        BidRecord(QStringLiteral("k1"), 2500, 520, 600, false), unknown};
    Store(*store, rows);
    const auto read = store->select({});
    // All four rows come back equal and in the order written, since their times ascend from 1000
    // to 3000.
    EXPECT_EQ(WithoutIds(read), rows);
    ASSERT_EQ(read.size(), 4u);
    // Ids grow in insertion order; the afterId filter below relies on that.
    EXPECT_LT(read[0].id, read[1].id);
    // another connection (the view's) reads the same rows while the writer's stays open
    auto reader = HistoryStore::OpenToRead(path());
    ASSERT_TRUE(reader);
    // The second connection reads the same rows with the same ids.
    EXPECT_EQ(reader->select({}), read);
}

// The history holds keywords and bids: the database and its journal files are the user's alone, under
// the usual mask too.
TEST_F(HistoryStoreTest, TheDatabaseAndItsJournalsAreOnlyTheOwners) {
    // With mask 022 a new file would default to mode 0644, so finding 0600 shows the store sets
    // the modes itself.
    const velbrin::testing::ScopedUmask mask(022);
    auto store = HistoryStore::Open(path());
    ASSERT_TRUE(store);
    Store(*store, {RankRecord(QStringLiteral("k1"), 1000, 7)});
    // The -wal and -shm names are SQLite's write-ahead log companions; each must exist with mode
    // 0600 while the store is open.
    for (const QString& file :
         QStringList{path(), path() + QStringLiteral("-wal"), path() + QStringLiteral("-shm")}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(velbrin::testing::ModeOf(QFile::encodeName(file).constData()), 0600);
    }
}

// A file written before estimates were kept: its rows read without one, and the writer adds the column.
TEST_F(HistoryStoreTest, ReadsAndExtendsAFileWithoutTheEstimateColumn) {
    {
        // Raw SQLite builds a file in the older layout, with no estimate column, so the store must
        // cope with a column that is not there.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
        const char* old =
            "CREATE TABLE history(id INTEGER PRIMARY KEY, at INTEGER NOT NULL, kind TEXT NOT NULL,"
            " account TEXT NOT NULL, customer TEXT NOT NULL, campaign_id TEXT NOT NULL, group_id TEXT NOT "
            "NULL,"
            " label TEXT NOT NULL, keyword_id TEXT NOT NULL, keyword TEXT NOT NULL, device TEXT NOT NULL,"
            " target_rank INTEGER NOT NULL, rank INTEGER, bid_before INTEGER, bid_after INTEGER,"
            " accepted INTEGER, balance INTEGER);"
            "INSERT INTO history(at, kind, account, customer, campaign_id, group_id, label, keyword_id, "
            "keyword,"
            " device, target_rank, rank, bid_before) VALUES(1000, 'rank', 'a', 'c', 'cmp', 'grp', '', 'k1',"
            " '원피스', 'PC', 3, 5, 450);";
        // sqlite3_exec runs the CREATE and the INSERT in the string one after the other.
        EXPECT_EQ(sqlite3_exec(db, old, nullptr, nullptr, nullptr), SQLITE_OK);
        // The file is closed before the store opens it, so no other connection holds it.
        sqlite3_close(db);
    }
    {
        // The read-only open has to read the old layout as it is: the row comes back with rank 5
        // and no estimate.
        auto reader = HistoryStore::OpenToRead(path());
        ASSERT_TRUE(reader);
        const auto rows = reader->query({});
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ((*rows)[0].rank, 5);
        EXPECT_FALSE((*rows)[0].estimate);
    }
    // The writer's open adds the column. The old row keeps no estimate, and the new RankRecord row
    // keeps its 520.
    auto store = HistoryStore::Open(path());
    ASSERT_TRUE(store);
    Store(*store, {RankRecord(QStringLiteral("k1"), 2000, 4)});
    const auto rows = store->select({});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].estimate);
    EXPECT_EQ(rows[1].estimate, 520);
}

TEST_F(HistoryStoreTest, SelectsByAccountGroupKeywordTimeAndRowsAfterOne) {
    auto store = HistoryStore::Open(path());
    ASSERT_TRUE(store);
    BidHistoryRecord other = RankRecord(QStringLiteral("k3"), 1500, 2);
    other.account = QStringLiteral("advertiser02");
    other.groupId = QStringLiteral("grp-b");
    Store(*store, {RankRecord(QStringLiteral("k1"), 1000, 5), RankRecord(QStringLiteral("k2"), 2000, 4),
                   other, RankRecord(QStringLiteral("k1"), 3000, 3)});
    // Formats each selected row as keywordId@atMs joined by spaces, so a case's expected string
    // lists both the matches and their order.
    const auto keywordsOf = [&](const HistoryFilter& f) {
        QStringList out;
        for (const BidHistoryRecord& r : store->select(f))
            out << r.keywordId + QLatin1Char('@') + QString::number(r.atMs);
        return out.join(QLatin1Char(' '));
    };
    // With no filter the first row is k1@1000, so filtering on k1 after its id leaves only
    // k1@3000.
    const auto firstId = store->select({})[0].id;
    struct Case {
        HistoryFilter filter;
        const char* expected;
    };
    // Rows come out by time and not by insertion order: other, inserted third at 1500, appears
    // second. The time range is inclusive at both ends, so 1500 to 2000 keeps k3@1500 and k2@2000.
    // An unmatched keyword yields an empty list.
    const Case cases[] = {
        {{}, "k1@1000 k3@1500 k2@2000 k1@3000"},
        {{.account = QStringLiteral("advertiser02")}, "k3@1500"},
        {{.groupId = QStringLiteral("grp-a")}, "k1@1000 k2@2000 k1@3000"},
        {{.keywordId = QStringLiteral("k1")}, "k1@1000 k1@3000"},
        {{.sinceMs = 1500, .untilMs = 2000}, "k3@1500 k2@2000"},
        {{.keywordId = QStringLiteral("k1"), .afterId = firstId}, "k1@3000"},
        {{.keywordId = QStringLiteral("k9")}, ""},
    };
    // Streaming the expected string names the failing case in the report.
    for (const Case& c : cases) EXPECT_EQ(keywordsOf(c.filter), QString::fromUtf8(c.expected)) << c.expected;
}

TEST_F(HistoryStoreTest, SetsADamagedFileAsideUnderADatedNameAndStartsANewOne) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The second case starts with a valid SQLite header, so the damage is found past the header
    // check and not by it.
    const Case cases[] = {
        {"text", QByteArray("this is no database\n").repeated(300)},
        {"a database header with garbage after it",
         QByteArray("SQLite format 3\0", 16) + QByteArray(8000, '\x5a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case uses its own folder so one case's set-aside file does not meet the other's.
        QTemporaryDir folder;
        const QString file = folder.filePath(kHistoryFileName);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        // The fixed clock makes the set-aside name predictable: it carries the clock's date and
        // time as yyyyMMdd-hhmmss after ".damaged-".
        velbrin::testing::ScopedTestClock clock(QDateTime(QDate(2026, 12, 16), QTime(22, 5, 9)));
        velbrin::testing::LogCapture log;
        auto store = HistoryStore::Open(file);
        ASSERT_TRUE(store);
        const QString aside = folder.filePath(QStringLiteral("bid_history.damaged-20261216-220509.sqlite"));
        // SetAsideName depends only on the path and the time, so the test computes the expected
        // name from the same clock.
        EXPECT_EQ(HistoryStore::SetAsideName(file, clock.now()), aside);
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The damaged file is moved with its bytes intact, not rewritten.
        EXPECT_EQ(kept.readAll(), c.bytes);
        // Exactly one log line, starting with the damage text and the original path and ending
        // with the set-aside name.
        ASSERT_EQ(log.texts().size(), 1);
        EXPECT_TRUE(log.texts()[0].startsWith(QStringLiteral("입찰기록 DB 손상 [") + file));
        EXPECT_TRUE(log.texts()[0].endsWith(
            QStringLiteral("[bid_history.damaged-20261216-220509.sqlite] 로 옮기고 새로 시작합니다")));
        // After the move the store runs on a new empty file and takes writes.
        Store(*store, {RankRecord(QStringLiteral("k1"), 1000, 2)});
        EXPECT_EQ(store->select({}).size(), 1u);
    }
}

TEST_F(HistoryStoreTest, LeavesAFileItCannotOpenForAnyOtherReasonUntouched) {
    // A directory where the file belongs cannot be opened, yet it is no damaged database: nothing is
    // moved, the history is off with one log line, and the next open (once it is gone) works.
    ASSERT_TRUE(QDir().mkpath(path()));
    // A file inside the directory makes its contents checkable after both failed opens.
    ASSERT_TRUE(QFile(path() + QStringLiteral("/x")).open(QIODevice::WriteOnly));
    velbrin::testing::LogCapture log;
    EXPECT_FALSE(HistoryStore::Open(path()));
    // The false argument keeps this open from logging, so the single log line below comes from the
    // first call.
    EXPECT_FALSE(HistoryStore::Open(path(), false));  // a quiet retry
    EXPECT_TRUE(QFileInfo(path() + QStringLiteral("/x")).exists());
    // No set-aside copy appears beside it: the folder still holds only the directory under the
    // history name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({kHistoryFileName}));
    ASSERT_EQ(log.texts().size(), 1) << log.texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.texts()[0].startsWith(QStringLiteral("입찰기록 DB 열기 실패 [") + path()));
    EXPECT_TRUE(log.texts()[0].endsWith(QStringLiteral("(기록 중지)")));
    // Once the directory is gone, a normal open creates a new database at the same path.
    ASSERT_TRUE(QDir(path()).removeRecursively());
    EXPECT_TRUE(HistoryStore::Open(path()));
}

TEST_F(HistoryStoreTest, AQueryCutShortByDamageIsAFailureNotFewerRows) {
    {
        auto store = HistoryStore::Open(path());
        ASSERT_TRUE(store);
        std::vector<BidHistoryRecord> rows;
        // 400 rows, k0 to k399 at times 1000 to 1399, span several pages; the newest time is 1000
        // + 399 = 1399.
        for (int i = 0; i < 400; ++i) rows.push_back(RankRecord(QStringLiteral("k%1").arg(i), 1000 + i, 3));
        Store(*store, rows);
        ASSERT_EQ(store->query({})->size(), 400u);
        EXPECT_EQ(store->newestAt(), 1399);
    }
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        // More than three 4096-byte pages, so overwriting the last 4096 bytes leaves the first
        // page and its header whole.
        ASSERT_GT(size, 3 * 4096);
        f.seek(size - 4096);  // the last page of the table
        f.write(QByteArray(4096, '\x11'));
    }
    auto reader = HistoryStore::OpenToRead(path());
    ASSERT_TRUE(reader);
    // A read cut short by damage gives nullopt rather than a partial list, while select reports
    // the same failure as no rows.
    EXPECT_EQ(reader->query({}), std::nullopt);
    EXPECT_TRUE(reader->select({}).empty());
}

TEST(HistoryCsv, NeutralisesTextCellsASpreadsheetWouldRunAndKeepsNumbers) {
    // Text starting with =, +, -, @, tab or CR gets an apostrophe and is quoted, with inner quotes
    // doubled. An = or - later in the text is left alone, and empty stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"=1+2", "\"'=1+2\""},
        {"+82 10", "\"'+82 10\""},
        {"-5%", "\"'-5%\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tcmd", "\"'\tcmd\""},
        {"\rcmd", "\"'\rcmd\""},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"a=b", "a=b"},
        {"원피스-세일", "원피스-세일"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CsvText(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;

    // The keyword id and keyword start with = and -, so both are neutralised, while the numeric
    // rank -1 and balance -300 are written as plain numbers.
    BidHistoryRecord r =
        RankRecord(QStringLiteral("=k1"), QDateTime(QDate(2026, 3, 4), QTime(9, 0)).toMSecsSinceEpoch(), -1);
    r.keyword = QStringLiteral("-할인");
    r.balance = -300;
    // mid(3) skips the UTF-8 byte-order mark; the split gives the header, the row and the empty
    // rest after the last CRLF.
    const QStringList lines = QString::fromUtf8(HistoryCsv({r}).mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QStringLiteral("2026-03-04 09:00:00,rank,advertiser01,1234567,cmp-a,grp-a,,\"'=k1\","
                                       "\"'-할인\",PC,3,-1,450,,,-300"));
}

TEST(HistoryCsv, QuotesTheFieldsThatNeedIt) {
    // Quotes are added for a comma, a double quote, LF, CR or a leading or trailing space; a space
    // inside the text needs none.
    const std::pair<const char*, const char*> cases[] = {
        {"원피스", "원피스"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {" padded", "\" padded\""},
        {"trail ", "\"trail \""},
        {"in side", "in side"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(CsvField(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

// The file starts with a UTF-8 byte-order mark and ends each line with CRLF.
TEST(HistoryCsv, WritesAHeaderAndOneUtf8RowPerRecord) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.csv"));
    const BidHistoryRecord rank = RankRecord(
        QStringLiteral("k1"), QDateTime(QDate(2026, 3, 4), QTime(9, 30, 5)).toMSecsSinceEpoch(), 7);
    // The bid is one second after the rank check, so its time column reads one second later.
    const BidHistoryRecord bid = BidRecord(QStringLiteral("k1"), rank.atMs + 1000, 450, 520, false);
    WriteHistoryCsv(file, {rank, bid});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);  // header, two rows, the empty rest after the last line end
    EXPECT_EQ(lines[0],
              QStringLiteral("time,kind,account,customer,campaign_id,group_id,label,keyword_id,keyword,"
                             "device,target_rank,rank,bid_before,bid_after,accepted,balance"));
    // The header has no estimate column, and a rank row leaves bid_after and accepted empty while
    // writing the balance 99000.
    EXPECT_EQ(lines[1], QStringLiteral("2026-03-04 09:30:05,rank,advertiser01,1234567,cmp-a,grp-a,,k1,"
                                       "\"여성의류, \"\"겨울\"\"\",PC,3,7,450,,,99000"));
    // A bid row keeps rank 7 and bid_before 450 from RankRecord, writes the false outcome as
    // "refused" and leaves the cleared balance empty.
    EXPECT_EQ(lines[2], QStringLiteral("2026-03-04 09:30:06,bid,advertiser01,1234567,cmp-a,grp-a,봄 시즌,k1,"
                                       "\"여성의류, \"\"겨울\"\"\",PC,3,7,450,520,refused,"));
    EXPECT_EQ(lines[3], QString());
}

TEST(HistorySummary, CountsChecksToTheTargetTimeAtItAndTheLastBid) {
    // k1 (target 3): 8, 5, 3, 2, 6 at 0, 10, 20, 30, 40 s; at the target from 20 s to 40 s.
    // k2 (target 3): never there. k3: refused bid after its only check.
    std::vector<BidHistoryRecord> rows;
    const int ranks[] = {8, 5, 3, 2, 6};
    for (int i = 0; i < 5; ++i) {
        // Bids before on k1's checks rise from 400 to 440; the summary takes the last bid from the
        // accepted bid instead.
        rows.push_back(RankRecord(QStringLiteral("k1"), i * 10000, ranks[i]));
        rows.back().bidBefore = 400 + i * 10;
        // k2's checks are 1 ms after k1's and read 9, 9, 0, 9, 9, so none reaches target 3.
        rows.push_back(RankRecord(QStringLiteral("k2"), i * 10000 + 1, i == 2 ? 0 : 9));
    }
    rows.push_back(BidRecord(QStringLiteral("k1"), 41000, 440, 470, true));
    rows.push_back(RankRecord(QStringLiteral("k3"), 42000, -4));
    rows.push_back(BidRecord(QStringLiteral("k3"), 43000, 450, 900, false));
    const auto summary = SummarizeKeywords(rows);
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_EQ(summary[0].keywordId, QStringLiteral("k1"));
    EXPECT_EQ(summary[0].checks, 5);
    // Checks are counted up to the first one at the target: 8, 5, 3 gives 3.
    EXPECT_EQ(summary[0].checksToTarget, 3);
    // At the target from the rank-3 check at 20 s until the rank-6 check at 40 s: 40000 - 20000 =
    // 20000.
    EXPECT_EQ(summary[0].msAtTarget, 20000);
    EXPECT_EQ(summary[0].lastBid, 470);
    EXPECT_EQ(summary[1].checks, 5);
    EXPECT_EQ(summary[1].checksToTarget, 0);  // a rank of 0 (not shown) is not at the target
    EXPECT_EQ(summary[1].msAtTarget, 0);
    EXPECT_EQ(summary[2].checksToTarget, 0);
    EXPECT_EQ(summary[2].lastBid, 450);  // the refused bid leaves the one before
}

}  // namespace
