// The keyword pass over 200 keywords against the sandbox at a fixed latency, with the history writer as
// the pass's sink and without it. Each iteration runs both passes (in turns first) on the same market, so
// that the drift of a shared machine falls on both; history_overhead_% is the median of the iterations'
// on/off ratios (less swayed by another process's burst than the ratio of the sums).
#include "bench/support/BulkMarket.h"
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

// The market as it was at the start (every pass bids the same way) and the table filled from it.
void Reset(KeywordGrid& grid, const bench::Market& m) {
    for (const auto& k : m.words) m.server->setKeywordBid(k.id, k.bidAmt);
    bench::FillGrid(grid, m);
}

double TimedPass(KeywordGrid& grid) {
    const auto start = std::chrono::steady_clock::now();
    KeywordPass(grid, LogChannel::KeywordSwitch);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_KeywordPass200HistoryOnOff(benchmark::State& state) {
    bench::Market& m = bench::BulkMarket(kKeywords);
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
