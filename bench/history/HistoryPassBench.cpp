// The keyword pass over 200 keywords against the sandbox at a fixed latency, with the history writer as
// the pass's sink and without it. Each iteration runs both passes (in turns first) on the same market, so
// that the drift of a shared machine falls on both; history_overhead_% is the median of the iterations'
// on/off ratios (less swayed by another process's burst than the ratio of the sums).
#include "bench/support/SignedInSandbox.h"
#include "bidding/BidHistory.h"
#include "bidding/KeywordPass.h"
#include "common/Table.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"

#include <benchmark/benchmark.h>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace velbrin;
using namespace std::chrono_literals;

namespace {

constexpr int kKeywords = 200;

struct Market {
    std::unique_ptr<sandbox::Server> server;
    sandbox::GroupInfo group;
    std::vector<sandbox::KeywordInfo> words;  // with their bids at the start
};

Market& BulkMarket() {
    static Market m;
    if (m.server) return m;
    m.server = bench::StartSignedInSandbox(sandbox::kAdvertiserLoginId, sandbox::kAdvertiserCustomerId);
    if (!m.server) return m;
    for (const auto& c : m.server->campaigns())
        for (const auto& g : m.server->groups(c.id))
            if (g.name == "대량 키워드") m.group = g;
    m.words = m.server->keywords(m.group.id);
    m.words.resize(std::min<size_t>(m.words.size(), kKeywords));
    return m;
}

// The market as it was at the start (every pass bids the same way) and the table filled from it.
void Reset(KeywordGrid& grid, const Market& m) {
    grid.clear();
    for (size_t i = 0; i < m.words.size(); ++i) {
        const auto& k = m.words[i];
        m.server->setKeywordBid(k.id, k.bidAmt);
        QStringList cells;
        for (int c = 0; c < KeywordGrid::ColumnCount; ++c) cells.append(QString());
        cells[KeywordGrid::Selected] = QStringLiteral("False");
        cells[KeywordGrid::AdgroupId] = QString::fromStdString(k.groupId);
        cells[KeywordGrid::KeywordId] = QString::fromStdString(k.id);
        cells[KeywordGrid::Keyword] = QString::fromStdString(k.keyword);
        cells[KeywordGrid::BidAmt] = QString::number(k.bidAmt);
        cells[KeywordGrid::TargetRank] = QString::number(1 + static_cast<int>(i % 15));
        cells[KeywordGrid::MaxBid] = QStringLiteral("100000");
        cells[KeywordGrid::MinBid] = QStringLiteral("70");
        cells[KeywordGrid::Device] = QStringLiteral("PC");
        cells[KeywordGrid::BidStep] = QStringLiteral("10");
        cells[KeywordGrid::LinkUrl] = QString::fromStdString(m.group.pcChannelKey);
        cells[KeywordGrid::CampaignId] = QString::fromStdString(k.campaignId);
        cells[KeywordGrid::CampaignOnOff] = QStringLiteral("ELIGIBLE");
        cells[KeywordGrid::GroupOnOff] = QStringLiteral("ELIGIBLE");
        cells[KeywordGrid::InspectStatus] = QStringLiteral("APPROVED");
        cells[KeywordGrid::Status] = QString::fromStdString(k.status);
        cells[KeywordGrid::StatusReason] = QString::fromStdString(k.status);
        grid.addRow(cells);
    }
}

double TimedPass(KeywordGrid& grid) {
    const auto start = std::chrono::steady_clock::now();
    KeywordPass(grid, 4);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_KeywordPass200HistoryOnOff(benchmark::State& state) {
    Market& m = BulkMarket();
    if (!m.server || m.words.size() < kKeywords) {
        state.SkipWithError("sandbox market not available");
        return;
    }
    QTemporaryDir dir;
    HistoryWriter writer({.path = dir.filePath(kHistoryFileName)});
    const auto historyOn = [&writer] {
        SetBidHistorySink([&writer](BidHistoryRecord&& r) { writer.push(std::move(r)); });
    };
    m.server->setFaults({.latencyMs = static_cast<int>(state.range(0))});
    KeywordGrid grid;
    double off = 0, on = 0;
    std::vector<double> ratios;
    int turn = 0;
    for (auto _ : state) {
        double pair[2] = {0, 0};  // off, on
        for (int half = 0; half < 2; ++half) {
            const bool history = (turn + half) % 2 == 1;
            state.PauseTiming();
            Reset(grid, m);
            if (history)
                historyOn();
            else
                SetBidHistorySink({});
            state.ResumeTiming();
            pair[history ? 1 : 0] = TimedPass(grid);
            state.PauseTiming();
            writer.flush(60s);  // the next pass starts with the writer idle
            state.ResumeTiming();
        }
        off += pair[0];
        on += pair[1];
        ratios.push_back(pair[1] / pair[0]);
        ++turn;
    }
    std::sort(ratios.begin(), ratios.end());
    const double median =
        ratios.empty() ? 1.0 : (ratios[(ratios.size() - 1) / 2] + ratios[ratios.size() / 2]) / 2.0;
    SetBidHistorySink({});
    m.server->clearFaults();
    const double n = static_cast<double>(state.iterations());
    state.counters["off_ms"] = off / n * 1000.0;
    state.counters["on_ms"] = on / n * 1000.0;
    state.counters["history_overhead_%"] = (median - 1.0) * 100.0;
    state.counters["sum_overhead_%"] = off > 0 ? (on / off - 1.0) * 100.0 : 0.0;
    state.counters["rows"] =
        static_cast<double>(HistoryStore::OpenToRead(writer.path())->select({}).size()) / n;
}

BENCHMARK(BM_KeywordPass200HistoryOnOff)
    ->Arg(5)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
