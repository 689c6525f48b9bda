// One keyword pass over 200 keywords against the sandbox, whose every answer is held back by a fixed
// latency. The floor is what the requests alone must take (requests x latency); the pass should stay
// within 10% of it, i.e. the engine's own work per keyword is small beside one round trip.
#include "bench/support/BulkMarket.h"
#include "bench/support/RequestFloor.h"
#include "bench/support/SignedInSandbox.h"
#include "bidding/KeywordPass.h"
#include "common/Table.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

using namespace velbrin;

namespace {

constexpr int kKeywords = 200;

void BM_KeywordPass200(benchmark::State& state) {
    bench::Market& m = bench::BulkMarket(kKeywords);
    if (!m.server || m.words.size() < kKeywords) {
        state.SkipWithError("sandbox market not available");
        return;
    }
    const int latencyMs = static_cast<int>(state.range(0));
    m.server->setFaults({.latencyMs = latencyMs});
    KeywordGrid grid;
    double requests = 0, passSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::FillGrid(grid, m);
        m.server->clearRequests();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        KeywordPass(grid, LogChannel::KeywordSwitch);
        passSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        requests += static_cast<double>(m.server->requests().size());
    }
    m.server->clearFaults();
    bench::ReportOverFloor(state, requests, passSeconds, latencyMs, "pass_ms");
}

BENCHMARK(BM_KeywordPass200)
    ->Arg(0)
    ->Arg(5)
    ->Arg(20)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
