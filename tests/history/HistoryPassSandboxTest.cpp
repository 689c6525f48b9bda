// The keyword pass against the sandbox with the history writer as its sink: one rank row per checked
// keyword and pass with the values the pass saw, one bid row per bid sent; a damaged database set aside
// while bidding goes on; a full queue that drops its oldest rows without holding up the pass.
#include "bidding/KeywordPass.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "tests/bidding/BiddingFixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <mutex>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::Q;

namespace {

// A fixture sets each goal keyword's market in the sandbox (rivals' bids and its own bid), puts
// one row per goal and one paused row into grid, and routes the bid history sink into a
// HistoryWriter that queues records and writes them to an SQLite file in a temporary folder. Each
// test sets the sink before KeywordPass runs, flushes the writer with a timeout before reading,
// and reads back through a fresh HistoryStore. The stored rows are compared with what the sandbox
// showed before each pass or with the PUTs the pass sent, as counted by Bids(). kPc is the
// placement that rank lookups ask the sandbox about, matching the rows' PC device.
constexpr const char* kPc = "naver.search.pc.pl";

// A keyword's rival bids, its own bid at the start, and the rank it should reach.
struct Goal {
    const char* keyword;
    std::vector<int> rivals;
    int ownBid;
    int target;
};
// Own bids start below some rivals (450 among 1000 to 200) or above all of them (1050), so bids
// must move either way to reach the targets.
const Goal kGoals[] = {
    {"여성의류", {1000, 900, 800, 700, 600, 500, 400, 300, 200}, 450, 1},
    {"원피스", {1000, 900, 800, 700, 600, 500, 400, 300, 200}, 1050, 5},
    {"니트 가디건", {500, 400, 300}, 600, 3},
};

class HistoryPassSandbox : public velbrin::testing::BiddingSandboxTest {
  protected:
    QTemporaryDir dir;
    sandbox::GroupInfo group;
    std::map<std::string, sandbox::KeywordInfo> words;
    KeywordGrid grid;

    void SetUp() override {
        BiddingSandboxTest::SetUp();
        if (HasFatalFailure()) return;
        SessionCredentials::instance().setLoginId(Q(sandbox::kAdvertiserLoginId));
        group = SandboxTest::group("의류 메인");
        words = server_->keywordsByText(group.id);
        for (const Goal& goal : kGoals) {
            ASSERT_TRUE(SetMarket(words, goal.keyword, goal.rivals, goal.ownBid));
            AddRow(grid, group, words.at(goal.keyword),
                   {.target = QString::number(goal.target), .step = QStringLiteral("100")});
        }
        AddRow(grid, group, words.at("블라우스"));  // paused: never checked, never bid
    }
    QString path() const { return dir.filePath(kHistoryFileName); }
    // Each call opens the file anew to read; a failed open is reported and gives an empty list.
    std::vector<BidHistoryRecord> Stored(const HistoryFilter& filter = {}) const {
        auto store = HistoryStore::OpenToRead(path());
        EXPECT_TRUE(store);
        return store ? store->select(filter) : std::vector<BidHistoryRecord>{};
    }
    // The sink holds the writer by reference, so the writer must outlive every pass that reports
    // into it.
    static void Into(HistoryWriter& writer) {
        SetBidHistorySink([&writer](BidHistoryRecord&& r) { writer.push(std::move(r)); });
    }
};

TEST_F(HistoryPassSandbox, EveryPassLeavesARankRowPerBidKeywordAndARowPerBidSent) {
    constexpr int kPasses = 3;
    HistoryWriter writer({.path = path()});
    Into(writer);
    // Every rank row should carry this balance.
    NoteBalanceRead(777000);
    // What each check will find: the rank and the bid in force before the pass.
    std::map<std::string, std::vector<std::pair<int, int>>> seen;
    int bidsSent = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const Goal& goal : kGoals) {
            const auto& id = words.at(goal.keyword).id;
            // Read before the pass: the rank and bid the pass's own check should find and store.
            seen[goal.keyword].push_back({server_->ownRank(id, kPc), server_->keywordBid(id).value()});
        }
        server_->clearRequests();
        KeywordPass(grid, LogChannel::Main);
        // Requests were cleared before the pass, so Bids() counts only this pass's PUTs.
        bidsSent += static_cast<int>(Bids().size());
    }
    // Waits up to 10 s for everything queued to reach the file.
    ASSERT_TRUE(writer.flush(10s));
    EXPECT_TRUE(Stored({.keywordId = Q(words.at("블라우스").id)}).empty());

    for (const Goal& goal : kGoals) {
        SCOPED_TRACE(goal.keyword);
        const sandbox::KeywordInfo& k = words.at(goal.keyword);
        std::vector<BidHistoryRecord> ranks;
        for (const BidHistoryRecord& r : Stored({.keywordId = Q(k.id)}))
            if (r.kind == BidHistoryKind::Rank) ranks.push_back(r);
        // Exactly one rank row per pass, in the order the passes ran.
        ASSERT_EQ(ranks.size(), static_cast<size_t>(kPasses));
        for (int pass = 0; pass < kPasses; ++pass) {
            const BidHistoryRecord& r = ranks[static_cast<size_t>(pass)];
            EXPECT_EQ(r.rank, seen[goal.keyword][static_cast<size_t>(pass)].first) << "pass " << pass;
            EXPECT_EQ(r.bidBefore, seen[goal.keyword][static_cast<size_t>(pass)].second) << "pass " << pass;
            EXPECT_EQ(r.keyword, Q(goal.keyword));
            EXPECT_EQ(r.targetRank, goal.target);
            EXPECT_EQ(r.device, QStringLiteral("PC"));
            EXPECT_EQ(r.groupId, Q(group.id));
            EXPECT_EQ(r.campaignId, Q(k.campaignId));
            EXPECT_EQ(r.account, Q(sandbox::kAdvertiserLoginId));
            EXPECT_EQ(r.customerId, QString::number(sandbox::kAdvertiserCustomerId));
            EXPECT_EQ(r.balance, 777000);
            // Only bid rows carry an accepted value.
            EXPECT_FALSE(r.accepted.has_value());
        }
        EXPECT_EQ(ranks.back().rank, goal.target) << "the last check finds the keyword at its target";
    }
    std::vector<BidHistoryRecord> bids;
    for (const BidHistoryRecord& r : Stored())
        if (r.kind == BidHistoryKind::Bid) bids.push_back(r);
    // One bid row for each PUT sent over all passes.
    EXPECT_EQ(static_cast<int>(bids.size()), bidsSent);
    ASSERT_FALSE(bids.empty());
    for (const BidHistoryRecord& b : bids) {
        EXPECT_EQ(b.accepted, true);
        EXPECT_NE(b.bidAfter, b.bidBefore);
    }
    // the last bid of each keyword is the one the sandbox holds
    for (const Goal& goal : kGoals) {
        const auto& id = words.at(goal.keyword).id;
        std::optional<std::int64_t> last;
        for (const BidHistoryRecord& b : bids)
            if (b.keywordId == Q(id)) last = b.bidAfter;
        // A keyword the passes never bid has no bid row and is skipped.
        if (last) {
            EXPECT_EQ(*last, server_->keywordBid(id).value()) << goal.keyword;
        }
    }
}

TEST_F(HistoryPassSandbox, ABidTheAdCentreRefusesIsKeptAsRefused) {
    struct Case {
        const char* what;
        int status;
        const char* body;
    };
    // Two refusals: an error status, and an answer whose keyword id and bid are not the ones sent.
    const Case cases[] = {
        {"an error status", 500, ""},
        {"an answer with another bid", 0, "{\"nccKeywordId\":\"x\",\"bidAmt\":70}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes its own file, so no rows from the other case are mixed in.
        QTemporaryDir folder;
        HistoryWriter writer({.path = folder.filePath(kHistoryFileName)});
        Into(writer);
        // Sandbox bids and grid cells go back to each goal's own bid, so both cases start alike;
        // rows 0 to 2 are kGoals in order.
        for (const Goal& goal : kGoals)
            ASSERT_TRUE(server_->setKeywordBid(words.at(goal.keyword).id, goal.ownBid));
        for (int row = 0; row < 3; ++row)
            grid.setCell(KeywordGrid::BidAmt, row, QString::number(kGoals[row].ownBid));
        if (c.status)
            answerStatus("/api/ncc/keywords", c.status);
        else
            answerWithBody(c.body, "/api/ncc/keywords");
        server_->clearRequests();
        KeywordPass(grid, LogChannel::Main);
        // Cleared after the pass so later reads and the next case get normal answers.
        server_->clearFaults();
        ASSERT_TRUE(writer.flush(10s));
        std::vector<BidHistoryRecord> bids;
        for (const BidHistoryRecord& r : HistoryStore::OpenToRead(writer.path())->select({}))
            if (r.kind == BidHistoryKind::Bid) bids.push_back(r);
        ASSERT_EQ(bids.size(), Bids().size());
        ASSERT_FALSE(bids.empty());
        for (const BidHistoryRecord& b : bids) {
            EXPECT_EQ(b.accepted, false) << b.keyword.toStdString();
            const auto row = std::find_if(std::begin(kGoals), std::end(kGoals),
                                          [&](const Goal& g) { return Q(g.keyword) == b.keyword; });
            ASSERT_NE(row, std::end(kGoals));
            EXPECT_EQ(b.bidBefore, row->ownBid);
            // bidAfter holds the bid asked for, even though it was refused.
            EXPECT_NE(b.bidAfter, row->ownBid);
            EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, static_cast<int>(row - std::begin(kGoals))),
                      QString::number(row->ownBid));  // the refused bid never entered the table
        }
    }
}

TEST_F(HistoryPassSandbox, ADamagedDatabaseIsSetAsideAndBiddingGoesOn) {
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Not a database: the writer must move it aside and start a new file.
        f.write(QByteArray("garbage, not a database\n").repeated(200));
    }
    HistoryWriter writer({.path = path()});
    Into(writer);
    KeywordPass(grid, LogChannel::Main);
    EXPECT_FALSE(Bids().empty());
    ASSERT_TRUE(writer.flush(10s));
    // Three rank rows, one per goal keyword, since the paused row is never checked.
    EXPECT_EQ(Stored().size(), 3 + Bids().size());  // three rank rows, one per bid
    // The damaged file is renamed with its contents kept, not deleted.
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("bid_history.damaged-*.sqlite")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir.filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().startsWith("garbage, not a database"));
    EXPECT_EQ(log_->texts(LogChannel::History).filter(QStringLiteral("입찰기록 DB 손상")).size(), 1);
}

TEST_F(HistoryPassSandbox, AFullQueueDropsTheOldestRowsWithoutHoldingUpThePass) {
    // Room for three records; beyond that the oldest are dropped.
    HistoryWriter writer({.path = path(), .queueCapacity = 3});
    std::mutex lock;
    std::vector<BidHistoryRecord> reported;
    // Each record is copied before it is pushed, so the test knows everything the pass reported,
    // in order.
    SetBidHistorySink([&](BidHistoryRecord&& r) {
        {
            std::lock_guard held(lock);
            reported.push_back(r);
        }
        writer.push(std::move(r));
    });
    BidHistoryRecord opened;  // written before the lock: the writer has its file open
    opened.keywordId = QStringLiteral("opened");
    writer.push(BidHistoryRecord(opened));
    ASSERT_TRUE(writer.flush(10s));
    sqlite3* other = nullptr;  // a second copy of the program holding the file's write lock
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the file's write lock, so the writer cannot write and its queue fills
    // during the pass.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    KeywordPass(grid, LogChannel::Main);  // returns while the file stays locked
    EXPECT_FALSE(Bids().empty());
    // Releasing the lock lets the flush write what the queue still holds.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(writer.flush(10s));

    ASSERT_GT(reported.size(), 3u);
    std::vector<BidHistoryRecord> stored = Stored();
    // Ids are given by the store, so they are zeroed to compare the other fields.
    for (BidHistoryRecord& r : stored) r.id = 0;
    std::vector<BidHistoryRecord> expected = {opened};
    // The first record, then only the last three reported: every earlier one was dropped, oldest
    // first.
    expected.insert(expected.end(), reported.end() - 3, reported.end());
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(writer.dropped(), static_cast<std::int64_t>(reported.size()) - 3);
    // One line for the full queue, not one per dropped record.
    EXPECT_EQ(log_->texts(LogChannel::History).filter(QStringLiteral("입찰기록 대기열 가득 참")).size(), 1);
}

}  // namespace
