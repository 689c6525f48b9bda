// A keyword pass with [Network] Concurrency above 1 against the pass of one keyword after another: the
// same requests on the wire, the same log lines in the same order, the same table; and nothing asked
// ahead outlives the pass.
#include "BiddingFixture.h"
#include "api/RequestBudget.h"
#include "bidding/KeywordPass.h"
#include "common/Endpoints.h"
#include "common/Wait.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace velbrin;

namespace {

constexpr int kRows = 40;

struct PassSeen {
    std::vector<std::string> lines;           // channel and text, in order
    std::vector<std::string> previews, bids;  // each request as received, headers and body, sorted
    std::vector<QStringList> table;           // every row's cells after the pass
};

std::string Wire(const sandbox::RecordedRequest& r) {
    std::string text = r.method + " " + r.target + "\n";
    for (const std::string& line : r.headerLines()) text += line + "\n";
    return text + "\n" + r.body;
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
    void useConcurrency(int n, double perSecond = 0) {
        Endpoints e = CurrentEndpoints();
        e.Concurrency = n;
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
    PassSeen Run(int concurrency, const std::function<void(KeywordGrid&, const QString&)>& during = {}) {
        for (const sandbox::KeywordInfo& k : words) EXPECT_TRUE(server_->setKeywordBid(k.id, k.bidAmt));
        server_->clearRequests();
        log_.reset();  // its sink goes before the new one is set
        log_ = std::make_unique<velbrin::testing::LogCapture>();
        useConcurrency(concurrency, 40);  // below the ad centre's limit: no 429 comes on the record
        server_->setRequestLimit(60);
        KeywordGrid grid;
        Fill(grid);
        if (during) log_->onLine = [&](int, const QString& text) { during(grid, text); };
        KeywordPass(grid, LogChannel::MultiGroup);
        log_->onLine = nullptr;
        PassSeen seen;
        for (const auto& l : log_->lines())
            seen.lines.push_back(std::to_string(l.logMode) + " " + l.text.toStdString());
        for (const auto& r : Previews()) seen.previews.push_back(Wire(r));
        for (const auto& r : Bids()) seen.bids.push_back(Wire(r));
        std::sort(seen.previews.begin(), seen.previews.end());
        std::sort(seen.bids.begin(), seen.bids.end());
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
TEST_F(ConcurrentPass, CloseMidPassLeavesNothingRunning) {
    useConcurrency(8);
    server_->setServerTime(150);
    KeywordGrid grid;
    Fill(grid);
    std::thread pass([&] { KeywordPass(grid, LogChannel::MultiGroup); });
    ASSERT_TRUE(
        velbrin::testing::WaitUntil([&] { return Previews().size() >= 12; }, std::chrono::seconds(20)));
    RequestShutdown();
    pass.join();
    const std::size_t sent = requests().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(requests().size(), sent);
    EXPECT_LT(Previews().size(), static_cast<std::size_t>(kRows - 3));
}

}  // namespace
