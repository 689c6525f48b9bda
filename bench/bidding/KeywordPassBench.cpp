// One keyword pass over 200 keywords against the sandbox. Two floors: what the requests alone must take
// (requests x latency, or one round trip each) and what a bare libcurl client takes to replay the same
// requests against the same sandbox in the same run; the pass should stay within 3% of the replay, i.e.
// the engine's own work per keyword is small beside the transport.
// BM_KeywordPass200: every answer held back by a fixed latency, plain http.
// BM_KeywordPass200Https: https, the sandbox one simulated round trip away (connecting and each TLS flight
// cost one too), with a fresh connection per call (reuse:0, the default) or kept ones (reuse:1).
#include "bench/support/BareReplay.h"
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

struct Passes {
    double requests = 0, seconds = 0;
    std::vector<sandbox::RecordedRequest> last;
};

Passes RunPasses(benchmark::State& state, bench::Market& m) {
    KeywordGrid grid;
    Passes p;
    for (auto _ : state) {
        state.PauseTiming();
        bench::FillGrid(grid, m);
        m.server->clearRequests();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        KeywordPass(grid, LogChannel::KeywordSwitch);
        p.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        p.last = m.server->requests();
        p.requests += static_cast<double>(p.last.size());
    }
    return p;
}

void BM_KeywordPass200(benchmark::State& state) {
    bench::Market& m = bench::BulkMarket(kKeywords);
    if (!m.server || m.words.size() < kKeywords) {
        state.SkipWithError("sandbox market not available");
        return;
    }
    const int latencyMs = static_cast<int>(state.range(0));
    m.server->setFaults({.latencyMs = latencyMs});
    const Passes p = RunPasses(state, m);
    bench::ReportOverFloor(state, p.requests, p.seconds, latencyMs, "pass_ms");
    const double n = static_cast<double>(state.iterations());
    bench::ReportOverBareReplay(state, p.last, p.requests / n, p.seconds / n * 1000.0, m.server->baseUrl());
    m.server->clearFaults();
}

void BM_KeywordPass200Https(benchmark::State& state) {
    bench::Market& m = bench::BulkMarket(kKeywords, true);
    const bool reuse = state.range(1) != 0;
    if (!m.server || m.words.size() < kKeywords || !m.use(reuse)) {
        state.SkipWithError("sandbox market not available");
        return;
    }
    const int rttMs = static_cast<int>(state.range(0));
    m.server->setRoundTrip(rttMs);
    const Passes p = RunPasses(state, m);
    bench::ReportOverFloor(state, p.requests, p.seconds, rttMs, "pass_ms");
    const double n = static_cast<double>(state.iterations());
    bench::ReportOverBareReplay(state, p.last, p.requests / n, p.seconds / n * 1000.0, m.server->baseUrl(),
                                m.certs.caFile, reuse);
    m.server->setRoundTrip(0);
    m.use(false);
}

}  // namespace

BENCHMARK(BM_KeywordPass200)
    ->Arg(0)
    ->Arg(5)
    ->Arg(20)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_KeywordPass200Https)
    ->ArgNames({"rtt_ms", "reuse"})
    ->ArgsProduct({{10, 30}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
