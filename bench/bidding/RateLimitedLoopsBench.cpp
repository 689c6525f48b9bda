// Three loops of 200 keywords on one account against the ad centre's call limit (the sandbox lets 15
// calls a second through per customer and answers 429 past it): one keyword pass of each loop at once,
// every call taking its turn from the customer's request budget. Figures: calls per second beside the
// limit (at least 90 %), the share answered 429 (at most 1 %), and answers that failed (ranks or bids
// left unknown: 0).
#include "api/RequestBudget.h"
#include "bench/support/BulkMarket.h"
#include "bidding/KeywordPass.h"
#include "common/Log.h"
#include "common/Table.h"

#include <benchmark/benchmark.h>
#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>

using namespace velbrin;

namespace {

constexpr int kKeywords = 200;
constexpr int kLoops = 3;
constexpr int kLimit = 15;

void BM_ThreeLoopsUnderTheCallLimit(benchmark::State& state) {
    bench::Market& m = bench::BulkMarket(kKeywords);
    if (!m.server || m.words.size() < kKeywords) {
        state.SkipWithError("sandbox market not available");
        return;
    }
    const double budget = static_cast<double>(state.range(0)) / 10.0;
    Endpoints e = CurrentEndpoints();
    e.RequestsPerSecond = budget;
    SetCurrentEndpoints(e);
    std::atomic<std::int64_t> failed{0};
    ActivityLog::instance().setSink([&failed](int, const QString& line) {
        if (line.contains(QLatin1String("Error: "))) ++failed;
    });
    double seconds = 0, accepted = 0, refused = 0;
    std::array<KeywordGrid, kLoops> grids;
    for (auto _ : state) {
        state.PauseTiming();
        for (KeywordGrid& grid : grids) bench::FillGrid(grid, m);
        http::RequestBudget::instance().reset();
        m.server->setRequestLimit(kLimit);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        std::array<std::thread, kLoops> loops;
        for (int i = 0; i < kLoops; ++i)
            loops[static_cast<size_t>(i)] = std::thread(
                [&grids, i] { KeywordPass(grids[static_cast<size_t>(i)], LogChannel::KeywordSwitch); });
        for (std::thread& t : loops) t.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const sandbox::LimitSeen seen = m.server->limitSeen();
        accepted += static_cast<double>(seen.accepted);
        refused += static_cast<double>(seen.refused);
    }
    m.server->setRequestLimit(0);
    ActivityLog::instance().setSink({});
    const double n = static_cast<double>(state.iterations());
    state.counters["limit_per_s"] = kLimit;
    state.counters["budget_per_s"] = budget;
    state.counters["calls"] = accepted / n;
    state.counters["calls_per_s"] = seconds > 0 ? accepted / seconds : 0;
    state.counters["of_limit_%"] = seconds > 0 ? accepted / seconds / kLimit * 100.0 : 0;
    state.counters["refused_429_%"] = accepted + refused > 0 ? refused / (accepted + refused) * 100.0 : 0;
    state.counters["failed_answers"] = static_cast<double>(failed.load()) / n;
}

// The budget at 97 % of the limit (14.5 a second).
BENCHMARK(BM_ThreeLoopsUnderTheCallLimit)
    ->Arg(145)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
