// A keyword pass with [Network] Concurrency above 1, or with [Network] BatchBids, against the pass of one
// keyword after another: the same requests on the wire (the bids of one update each as one bid alone),
// the same log lines in the same order, the same table; and nothing asked ahead outlives the pass.
#include "BiddingFixture.h"
#include "api/RequestBudget.h"
#include "bidding/KeywordPass.h"
#include "common/Endpoints.h"
#include "common/Wait.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace velbrin;

namespace {

constexpr int kRows = 40;

struct PassMode {
    PassMode(int ahead, bool batch = false) : concurrency(ahead), batchBids(batch) {}
    int concurrency;
    bool batchBids;
};

struct PassSeen {
    std::vector<std::string> lines;           // channel and text, in order
    std::vector<std::string> previews, bids;  // each request as received, headers and body, sorted
    std::vector<std::string> eachBid;         // every keyword's bid as one update of its own would carry it
    std::size_t updates = 0;                  // bid updates sent
    std::vector<QStringList> table;           // every row's cells after the pass
};

std::string Wire(const sandbox::RecordedRequest& r) {
    std::string text = r.method + " " + r.target + "\n";
    for (const std::string& line : r.headerLines()) text += line + "\n";
    return text + "\n" + r.body;
}

// Each keyword of a bid update with the update's request line and headers, as if sent alone; the length
// is the body's own.
std::vector<std::string> EachBid(const sandbox::RecordedRequest& r) {
    std::string head = r.method + " " + r.target + "\n";
    for (const std::string& line : r.headerLines())
        if (line.rfind("Content-Length:", 0) != 0) head += line + "\n";
    std::vector<std::string> each;
    for (const QJsonValue& element : QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).array())
        each.push_back(head + "\n" +
                       QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact).toStdString());
    return each;
}

// "" when both logs are alike; otherwise where they part.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string x = i < a.size() ? a[i] : "(end)", y = i < b.size() ? b[i] : "(end)";
        if (x != y) return "line " + std::to_string(i) + ":\n  " + x + "\n  " + y;
    }
    return "";
}

class ConcurrentPass : public velbrin::testing::BiddingSandboxTest {
  protected:
    sandbox::GroupInfo group;
    std::vector<sandbox::KeywordInfo> words;
    std::function<void(KeywordGrid&)> prepare_;  // changes the table before each pass

    void SetUp() override {
        BiddingSandboxTest::SetUp();
        group = SandboxTest::group("대량 키워드");
        words = server_->keywords(group.id);
        ASSERT_GE(words.size(), static_cast<std::size_t>(kRows));
        words.resize(kRows);
    }
    void TearDown() override {
        ResetShutdown();
        http::RequestBudget::instance().reset();
        BiddingSandboxTest::TearDown();
    }
    void useConcurrency(PassMode mode, double perSecond = 0) {
        Endpoints e = CurrentEndpoints();
        e.Concurrency = mode.concurrency;
        e.BatchBids = mode.batchBids;
        e.RequestsPerSecond = perSecond;
        SetCurrentEndpoints(e);
    }
    // The table: targets 1 to 15 in turn; a ticked row, a row without a target and one without a link
    // among them, so that skipped rows sit between those asked ahead.
    void Fill(KeywordGrid& grid) {
        for (int i = 0; i < kRows; ++i) {
            velbrin::testing::RowOptions o;
            o.target = QString::number(1 + i % 15);
            o.step = QStringLiteral("30");
            if (i == 3) o.selected = QStringLiteral("True");
            if (i == 7) o.target = QStringLiteral("0");
            const int row = AddRow(grid, group, words[i], o);
            if (i == 11) grid.setCell(KeywordGrid::LinkUrl, row, QString());
        }
    }
    // One pass over a fresh table with the keywords' bids as seeded; `during` sees each line logged.
    PassSeen Run(PassMode mode, const std::function<void(KeywordGrid&, const QString&)>& during = {}) {
        for (const sandbox::KeywordInfo& k : words) EXPECT_TRUE(server_->setKeywordBid(k.id, k.bidAmt));
        server_->clearRequests();
        log_.reset();  // its sink goes before the new one is set
        log_ = std::make_unique<velbrin::testing::LogCapture>();
        useConcurrency(mode, 40);  // below the ad centre's limit: no 429 comes on the record
        server_->setRequestLimit(60);
        KeywordGrid grid;
        Fill(grid);
        if (prepare_) prepare_(grid);
        if (during) log_->onLine = [&](int, const QString& text) { during(grid, text); };
        KeywordPass(grid, LogChannel::MultiGroup);
        log_->onLine = nullptr;
        PassSeen seen;
        for (const auto& l : log_->lines())
            seen.lines.push_back(std::to_string(l.logMode) + " " + l.text.toStdString());
        for (const auto& r : Previews()) seen.previews.push_back(Wire(r));
        for (const auto& r : Bids()) {
            seen.bids.push_back(Wire(r));
            for (std::string& one : EachBid(r)) seen.eachBid.push_back(std::move(one));
        }
        seen.updates = Bids().size();
        std::sort(seen.previews.begin(), seen.previews.end());
        std::sort(seen.bids.begin(), seen.bids.end());
        std::sort(seen.eachBid.begin(), seen.eachBid.end());
        for (int row = 0; row < grid.rowCount(); ++row) {
            QStringList cells;
            for (int c = 0; c < KeywordGrid::ColumnCount; ++c) cells << grid.cell(c, row);
            seen.table.push_back(cells);
        }
        EXPECT_EQ(server_->limitSeen().refused, 0u);
        return seen;
    }
};

TEST_F(ConcurrentPass, SameWireLinesAndTableAsOneKeywordAfterAnother) {
    const PassSeen one = Run(1);
    const PassSeen eight = Run(8);
    ASSERT_EQ(one.previews.size(), static_cast<std::size_t>(kRows - 3));
    ASSERT_FALSE(one.bids.empty());
    EXPECT_EQ(eight.previews, one.previews);  // headers, preview address and bid bodies alike
    EXPECT_EQ(eight.bids, one.bids);
    EXPECT_EQ(FirstDifference(eight.lines, one.lines), "");
    EXPECT_EQ(eight.table, one.table);
}

// An unreadable first answer is asked again; the lines of its attempts stay in the keyword's turn.
TEST_F(ConcurrentPass, RetriedChecksLogAtTheirKeywordsTurn) {
    const std::string second =
        "/api/ncc/impression-preview/power-link?keyword=" +
        QUrl::toPercentEncoding(QString::fromStdString(words[5].keyword)).toStdString() + "&";
    server_->setFaults({.pathPrefix = second, .count = 1, .malformedBody = true});
    const PassSeen one = Run(1);
    server_->setFaults({.pathPrefix = second, .count = 1, .malformedBody = true});
    const PassSeen eight = Run(8);
    ASSERT_EQ(one.previews.size(), static_cast<std::size_t>(kRows - 2));
    EXPECT_EQ(FirstDifference(eight.lines, one.lines), "");
    EXPECT_EQ(eight.bids, one.bids);
}

// The advertiser's table refilled under the pass: the row asked ahead holds another keyword at its turn.
// The old keyword is neither written nor bid, the new one is checked and bid, as one at a time.
TEST_F(ConcurrentPass, RowChangedAfterItsCheckWasAskedAhead) {
    const QString trigger = QStringLiteral("[%1] 현재순위 [").arg(QString::fromStdString(words[1].keyword));
    const sandbox::KeywordInfo other = server_->keywords(group.id).at(kRows + 5);
    const auto swap = [&](KeywordGrid& grid, const QString& text) {
        if (!text.startsWith(trigger)) return;
        const auto held = grid.hold();
        grid.setCell(KeywordGrid::KeywordId, 6, QString::fromStdString(other.id));
        grid.setCell(KeywordGrid::Keyword, 6, QString::fromStdString(other.keyword));
        grid.setCell(KeywordGrid::BidAmt, 6, QString::number(other.bidAmt));
    };
    const PassSeen one = Run(1, swap);
    EXPECT_TRUE(server_->setKeywordBid(other.id, other.bidAmt));
    const PassSeen eight = Run(8, swap);
    EXPECT_EQ(FirstDifference(eight.lines, one.lines), "");
    EXPECT_EQ(eight.bids, one.bids);
    EXPECT_EQ(eight.table, one.table);
    const auto bidFor = [](const PassSeen& s, const std::string& id) {
        return std::count_if(s.bids.begin(), s.bids.end(),
                             [&](const std::string& w) { return w.find(id) != std::string::npos; });
    };
    EXPECT_EQ(bidFor(eight, words[6].id), 0);
    EXPECT_EQ(bidFor(eight, other.id), bidFor(one, other.id));
}

// Closing the program mid-pass: the pass ends after the keyword under way and no request asked ahead
// reaches the ad centre once it has returned.
// With BatchBids the bids gathered so far go out before the pass returns.
TEST_F(ConcurrentPass, CloseMidPassLeavesNothingRunning) {
    server_->setServerTime(150);
    for (const bool batch : {false, true}) {
        server_->clearRequests();
        log_.reset();
        log_ = std::make_unique<velbrin::testing::LogCapture>();
        useConcurrency(PassMode(8, batch));
        KeywordGrid grid;
        Fill(grid);
        std::thread pass([&] { KeywordPass(grid, LogChannel::MultiGroup); });
        ASSERT_TRUE(
            velbrin::testing::WaitUntil([&] { return Previews().size() >= 12; }, std::chrono::seconds(20)));
        RequestShutdown();
        pass.join();
        const std::size_t sent = requests().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_EQ(requests().size(), sent) << batch;
        EXPECT_LT(Previews().size(), static_cast<std::size_t>(kRows - 3)) << batch;
        // Every bid decided was sent and its outcome logged in its keyword's lines.
        const auto count = [&](const char* part) {
            int n = 0;
            for (const auto& l : log_->lines()) n += l.text.contains(QString::fromUtf8(part)) ? 1 : 0;
            return n;
        };
        EXPECT_GT(count("입찰 시작"), 0) << batch;
        EXPECT_EQ(count("입찰 시작"), count("입찰 완료")) << batch;
        if (batch) {
            EXPECT_EQ(Bids().size(), 1u);
        }
        ResetShutdown();
    }
}

// BatchBids: the pass's bids go out in one update, each keyword's element as its own bid alone would be
// sent; lines and table as one keyword after another, with the checks asked one by one or ahead.
TEST_F(ConcurrentPass, BatchedBidsGoInOneUpdateAndReadAsOneAtATime) {
    const PassSeen one = Run(1);
    ASSERT_GT(one.updates, 1u);
    for (const PassMode mode : {PassMode(1, true), PassMode(8, true)}) {
        const PassSeen batched = Run(mode);
        EXPECT_EQ(batched.updates, 1u) << mode.concurrency;
        EXPECT_EQ(batched.previews, one.previews) << mode.concurrency;
        EXPECT_EQ(batched.eachBid, one.eachBid) << mode.concurrency;  // headers and bodies alike
        EXPECT_EQ(FirstDifference(batched.lines, one.lines), "") << mode.concurrency;
        EXPECT_EQ(batched.table, one.table) << mode.concurrency;
    }
}

// The answer leaves one keyword out and refuses another's amount: those two rows fail alone, with the
// lines of a failed bid; every other row is confirmed from its own element.
TEST_F(ConcurrentPass, RefusedOrMissingElementIsThatRowsFailureAlone) {
    const PassSeen one = Run(1);
    std::vector<std::pair<QString, QString>> sent;  // keyword id and bid, in the order of the rows
    for (const std::string& bid : one.eachBid) {
        const QJsonObject k =
            QJsonDocument::fromJson(QByteArray::fromStdString(bid.substr(bid.find("\n\n") + 2)))
                .array()
                .first()
                .toObject();
        sent.emplace_back(k[QLatin1String("nccKeywordId")].toString(), k[QLatin1String("bidAmt")].toString());
    }
    ASSERT_GE(sent.size(), 3u);
    const QString refused = sent[0].first, missing = sent[1].first;
    QJsonArray answer;
    for (const auto& [id, bid] : sent) {
        if (id == missing) continue;
        answer.append(QJsonObject{{QStringLiteral("nccKeywordId"), id},
                                  {QStringLiteral("bidAmt"), id == refused ? QStringLiteral("70") : bid}});
    }
    server_->setFaults({.pathPrefix = "/api/ncc/keywords?fields=bidAmt",
                        .count = 1,
                        .body = QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString()});
    const PassSeen batched = Run(PassMode(8, true));
    ASSERT_EQ(batched.updates, 1u);
    const auto keywordOf = [&](const QString& id) {
        for (const auto& w : words)
            if (QString::fromStdString(w.id) == id) return QString::fromStdString(w.keyword);
        return QString();
    };
    const auto count = [](const PassSeen& s, const QString& part) {
        return std::count_if(s.lines.begin(), s.lines.end(),
                             [&](const std::string& l) { return QString::fromStdString(l).contains(part); });
    };
    EXPECT_EQ(count(batched, QStringLiteral("############### 입찰실패 [%1][70]").arg(keywordOf(refused))), 1);
    EXPECT_EQ(count(batched, QStringLiteral("입찰 처리 오류: Error: 응답 데이터가 유효하지 않습니다.")), 1);
    EXPECT_EQ(count(batched, QStringLiteral("*************** 입찰성공")),
              count(one, QStringLiteral("*************** 입찰성공")) - 2);
    for (int row = 0; row < kRows; ++row) {
        const QString id = batched.table[row][KeywordGrid::KeywordId];
        if (id == refused || id == missing)
            EXPECT_EQ(batched.table[row][KeywordGrid::BidAmt], QString::number(words[row].bidAmt)) << row;
        else
            EXPECT_EQ(batched.table[row][KeywordGrid::BidAmt], one.table[row][KeywordGrid::BidAmt]) << row;
    }
}

// One bid the ad centre cannot take refuses the whole update: the bids are sent again one at a time, and
// the pass reads as one keyword after another, that row's bid refused.
TEST_F(ConcurrentPass, UpdateRefusedAsAWholeIsSentAgainOneBidAtATime) {
    prepare_ = [](KeywordGrid& grid) { grid.setCell(KeywordGrid::MinBid, 2, QStringLiteral("200000")); };
    const PassSeen one = Run(1);
    const PassSeen batched = Run(PassMode(8, true));
    EXPECT_EQ(batched.updates, one.updates + 1);
    std::vector<std::string> alone = batched.eachBid;  // the refused update's and those sent again
    for (const std::string& b : one.eachBid) {
        const auto it = std::find(alone.begin(), alone.end(), b);
        ASSERT_NE(it, alone.end());
        alone.erase(it);
    }
    EXPECT_EQ(alone, one.eachBid);
    const auto onChannel = [](const PassSeen& s) {
        std::vector<std::string> lines;
        for (const std::string& l : s.lines)
            if (l.rfind("1 ", 0) == 0) lines.push_back(l);
        return lines;
    };
    EXPECT_EQ(FirstDifference(onChannel(batched), onChannel(one)), "");
    EXPECT_EQ(batched.table, one.table);
}

// More bids than one update carries go out in updates of at most a hundred, in row order.
TEST_F(ConcurrentPass, UpdatesCarryAtMostAHundredBids) {
    const std::vector<sandbox::KeywordInfo> all = server_->keywords(group.id);
    ASSERT_GE(all.size(), 130u);
    useConcurrency(PassMode(1, true));
    KeywordGrid grid;
    for (int i = 0; i < 130; ++i)
        AddRow(grid, group, all[i], {.target = QStringLiteral("1"), .step = QStringLiteral("30")});
    for (int i = 0; i < 130; ++i) grid.setCell(KeywordGrid::BidAmt, i, QStringLiteral("71"));
    KeywordPass(grid, LogChannel::MultiGroup);
    const auto bids = Bids();
    ASSERT_EQ(bids.size(), 2u);
    const QJsonArray first = QJsonDocument::fromJson(QByteArray::fromStdString(bids[0].body)).array();
    const QJsonArray second = QJsonDocument::fromJson(QByteArray::fromStdString(bids[1].body)).array();
    EXPECT_EQ(first.size(), sandbox::kMaxKeywordsPerUpdate);
    EXPECT_EQ(second.size(), 30);
    EXPECT_EQ(first.first()[QLatin1String("nccKeywordId")].toString().toStdString(), all[0].id);
    EXPECT_EQ(second.last()[QLatin1String("nccKeywordId")].toString().toStdString(), all[129].id);
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, i).toInt(),
                  server_->keywordsByText(group.id).at(all[i].keyword).bidAmt)
            << i;
}

}  // namespace
