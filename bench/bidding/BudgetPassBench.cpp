// A pass of 1,000 keywords as the real ad centre answers it: every preview and bid update takes 100 ms of
// server time, the network a 10 ms round trip, the customer's budget is 15 calls a second and the ad
// centre's limit stands at the same figure. Each figure beside its floor:
// BM_BudgetPass/concurrency:1/batch_bids:0 — (a) the pass one keyword after another against a bare
// libcurl client that replays its requests one by one in the same run (goal: within 3 %);
// BM_BudgetPass/concurrency:8/batch_bids:0 — (b) rank checks asked eight keywords ahead, against the
// budget's own floor, requests / budget (goal: within 10 %, and at most half of (a): (b) sends the same
// requests as (a), so that half lies below its floor when floor / (a) is above it);
// BM_BudgetPass/concurrency:8/batch_bids:1 — (c) the same with the bids sent in updates of up to 100
// (goal: at most 0.3 of (a)).
// Counters: ranks_unknown (rows left without a rank, goal 0), refused_% (429 answers per request, goal
// at most 1 %), of_one_at_a_time (the pass over (a) of the same run), slowed_s (seconds the rate in force
// stood below the budget after 429s) and lost_s (the turns those seconds lost, in seconds at the full
// budget). Each figure is printed beside its goal at the end.
#include "api/RequestBudget.h"
#include "bench/support/BareReplay.h"
#include "bench/support/BulkMarket.h"
#include "bidding/KeywordPass.h"
#include "common/Endpoints.h"
#include "common/Table.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace velbrin;

namespace {

constexpr int kKeywords = 1000;
constexpr int kServerMs = 100;
constexpr int kRoundTripMs = 10;
constexpr int kBudget = 15;

double g_oneAtATimeMs = 0;         // (a), for the others' ratio
std::vector<std::string> g_goals;  // each figure beside its goal, printed at the end

void Goal(const std::string& figure, double value, const char* goal, bool met) {
    char line[256];
    std::snprintf(line, sizeof line, "%-44s %10.3f  goal %-8s %s", figure.c_str(), value, goal,
                  met ? "met" : "NOT met");
    g_goals.emplace_back(line);
}

// Watches the rate in force while a pass runs: how long it stood below the budget after 429s, and the
// turns that cost (each moment's shortfall, in seconds at the full budget).
class SlowdownWatch {
  public:
    explicit SlowdownWatch(QString customer)
        : customer_(std::move(customer)), thread_([this] {
              auto last = std::chrono::steady_clock::now();
              while (!stop_) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                  const auto now = std::chrono::steady_clock::now();
                  const double dt = std::chrono::duration<double>(now - last).count();
                  last = now;
                  const double rate = http::RequestBudget::instance().inForce(customer_, kBudget);
                  if (rate < kBudget) {
                      slowed_ += dt;
                      lost_ += dt * (1.0 - rate / kBudget);
                  }
              }
          }) {}
    ~SlowdownWatch() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double slowed() const { return slowed_; }
    double lost() const { return lost_; }

  private:
    const QString customer_;
    std::atomic<bool> stop_{false};
    double slowed_ = 0, lost_ = 0;  // written by the thread until finish()
    std::thread thread_;
};

void BM_BudgetPass(benchmark::State& state) {
    bench::Market& m = bench::BulkMarket(kKeywords);
    if (!m.server || m.words.size() < kKeywords) {
        state.SkipWithError("sandbox market not available");
        return;
    }
    const int concurrency = static_cast<int>(state.range(0));
    const bool batch = state.range(1) != 0;
    Endpoints e = CurrentEndpoints();
    e.RequestsPerSecond = kBudget;
    e.Concurrency = concurrency;
    e.BatchBids = batch;
    SetCurrentEndpoints(e);
    m.server->setRoundTrip(kRoundTripMs);
    m.server->setServerTime(kServerMs);
    std::map<std::string, int> seeded;  // every pass starts from the same bids, so bids as many
    for (const auto& k : m.words) seeded[k.id] = m.server->keywordBid(k.id).value_or(k.bidAmt);
    KeywordGrid grid;
    double seconds = 0, requests = 0, refused = 0, unknown = 0, slowed = 0, lost = 0;
    std::vector<sandbox::RecordedRequest> last;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& [id, bid] : seeded) m.server->setKeywordBid(id, bid);
        bench::FillGrid(grid, m);
        m.server->clearRequests();
        m.server->setRequestLimit(kBudget);
        http::RequestBudget::instance().reset();
        state.ResumeTiming();
        SlowdownWatch watch(http::BudgetCustomer());
        const auto start = std::chrono::steady_clock::now();
        KeywordPass(grid, LogChannel::KeywordSwitch);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        watch.finish();
        slowed += watch.slowed();
        lost += watch.lost();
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
    state.counters["slowed_s"] = slowed / n;
    state.counters["lost_s"] = lost / n;
    state.counters["refused_%"] = requests > 0 ? refused / (requests + refused) * 100.0 : 0;
    const double budgetFloorMs = requests / n / kBudget * 1000.0;
    state.counters["budget_floor_ms"] = budgetFloorMs;
    state.counters["over_budget_floor_%"] = (passMs / budgetFloorMs - 1.0) * 100.0;
    const std::string name = concurrency == 1 && !batch ? "(a)" : batch ? "(c)" : "(b)";
    Goal(name + " ranks unknown", unknown / n, "0", unknown == 0);
    Goal(name + " 429 answers, % of calls", state.counters["refused_%"], "<= 1 %",
         state.counters["refused_%"] <= 1);
    if (concurrency == 1 && !batch) g_oneAtATimeMs = passMs;
    if (g_oneAtATimeMs > 0 && name != "(a)") {
        const double of = passMs / g_oneAtATimeMs;
        state.counters["of_one_at_a_time"] = of;
        Goal(name + " pass / (a)", of, batch ? "<= 0.30" : "<= 0.50", of <= (batch ? 0.30 : 0.50));
    }
    if (name == "(b)")
        Goal("(b) pass / budget floor", passMs / budgetFloorMs, "<= 1.10", passMs / budgetFloorMs <= 1.10);
    if (name == "(c)") Goal("(c) pass / budget floor", passMs / budgetFloorMs, "(none)", true);
    if (concurrency == 1 && !batch) {
        // The replay has no budget of its own: at one request after another it stays below the limit.
        for (const auto& [id, bid] : seeded) m.server->setKeywordBid(id, bid);
        const double replay = bench::BareReplaySeconds(last, m.server->baseUrl());
        state.counters["bare_ms"] = replay * 1000.0;
        state.counters["over_replay_%"] = replay > 0 ? (seconds / n / replay - 1.0) * 100.0 : 0;
        if (replay > 0)
            Goal("(a) pass / bare replay", seconds / n / replay, "<= 1.03", seconds / n / replay <= 1.03);
    }
    m.server->setServerTime(0);
    m.server->setRoundTrip(0);
    e.RequestsPerSecond = 0;
    e.Concurrency = 1;
    e.BatchBids = false;
    SetCurrentEndpoints(e);
}

// After the last run: every figure beside its goal, on standard error (the JSON goes to standard output
// or its file).
void PrintGoals(benchmark::State& state) {
    for (auto _ : state) {
    }
    std::fprintf(stderr, "\n1,000-keyword pass, 100 ms server time, 10 ms round trip, budget %d/s:\n",
                 kBudget);
    for (const std::string& line : g_goals) std::fprintf(stderr, "  %s\n", line.c_str());
}

}  // namespace

BENCHMARK(BM_BudgetPass)
    ->ArgNames({"concurrency", "batch_bids"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(PrintGoals)->Iterations(1);
