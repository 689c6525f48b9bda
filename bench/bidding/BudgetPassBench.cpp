// A pass of 1,000 keywords as the real ad centre answers it: every preview and bid update takes 100 ms of
// server time, the network a 10 ms round trip, the customer's budget is 15 calls a second and the ad
// centre's limit stands at the same figure. Each figure beside its floor:
// BM_BudgetPass/concurrency:1 — the pass one keyword after another against a bare libcurl client that
// replays its requests one by one in the same run (goal: within 3 %);
// BM_BudgetPass/concurrency:8 — rank checks asked eight keywords ahead, against the budget's own floor,
// requests / budget (goal: within 10 %, and at most half the first).
// Counters: ranks_unknown (rows left without a rank, goal 0) and refused_% (429 answers per request, goal
// at most 1 %).
#include "api/RequestBudget.h"
#include "bench/support/BareReplay.h"
#include "bench/support/BulkMarket.h"
#include "bidding/KeywordPass.h"
#include "common/Endpoints.h"
#include "common/Table.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <map>

using namespace velbrin;

namespace {

constexpr int kKeywords = 1000;
constexpr int kServerMs = 100;
constexpr int kRoundTripMs = 10;
constexpr int kBudget = 15;

void BM_BudgetPass(benchmark::State& state) {
    bench::Market& m = bench::BulkMarket(kKeywords);
    if (!m.server || m.words.size() < kKeywords) {
        state.SkipWithError("sandbox market not available");
        return;
    }
    const int concurrency = static_cast<int>(state.range(0));
    Endpoints e = CurrentEndpoints();
    e.RequestsPerSecond = kBudget;
    e.Concurrency = concurrency;
    SetCurrentEndpoints(e);
    m.server->setRoundTrip(kRoundTripMs);
    m.server->setServerTime(kServerMs);
    std::map<std::string, int> seeded;  // every pass starts from the same bids, so bids as many
    for (const auto& k : m.words) seeded[k.id] = m.server->keywordBid(k.id).value_or(k.bidAmt);
    KeywordGrid grid;
    double seconds = 0, requests = 0, refused = 0, unknown = 0;
    std::vector<sandbox::RecordedRequest> last;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& [id, bid] : seeded) m.server->setKeywordBid(id, bid);
        bench::FillGrid(grid, m);
        m.server->clearRequests();
        m.server->setRequestLimit(kBudget);
        http::RequestBudget::instance().reset();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        KeywordPass(grid, LogChannel::KeywordSwitch);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        const sandbox::LimitSeen seen = m.server->limitSeen();
        requests += static_cast<double>(seen.accepted);
        refused += static_cast<double>(seen.refused);
        for (int row = 0; row < grid.rowCount(); ++row)
            if (grid.cell(KeywordGrid::CurrentRank, row).isEmpty()) ++unknown;
        last = m.server->requests();
        state.ResumeTiming();
    }
    m.server->setRequestLimit(0);
    const double n = static_cast<double>(state.iterations());
    const double passMs = seconds / n * 1000.0;
    state.counters["pass_ms"] = passMs;
    state.counters["requests"] = requests / n;
    state.counters["ranks_unknown"] = unknown / n;
    state.counters["refused_%"] = requests > 0 ? refused / (requests + refused) * 100.0 : 0;
    const double budgetFloorMs = requests / n / kBudget * 1000.0;
    state.counters["budget_floor_ms"] = budgetFloorMs;
    state.counters["over_budget_floor_%"] = (passMs / budgetFloorMs - 1.0) * 100.0;
    if (concurrency == 1) {
        // The replay has no budget of its own: at one request after another it stays below the limit.
        for (const auto& [id, bid] : seeded) m.server->setKeywordBid(id, bid);
        const double replay = bench::BareReplaySeconds(last, m.server->baseUrl());
        state.counters["bare_ms"] = replay * 1000.0;
        state.counters["over_replay_%"] = replay > 0 ? (seconds / n / replay - 1.0) * 100.0 : 0;
    }
    m.server->setServerTime(0);
    m.server->setRoundTrip(0);
    e.RequestsPerSecond = 0;
    e.Concurrency = 1;
    SetCurrentEndpoints(e);
}

}  // namespace

BENCHMARK(BM_BudgetPass)
    ->ArgName("concurrency")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
