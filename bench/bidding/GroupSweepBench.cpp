// One sweep of the multi-group loop over 20 groups of 50 keywords (the sandbox's many-groups account),
// every answer held back by a fixed latency and the waits after each group run on the test clock. The
// floors are what the requests alone must take (requests x latency) and a bare libcurl client's replay of
// the same requests in the same run; the sweep should stay within 3% of the replay: loading each group,
// its options and its pass add little beside the transport.
#include "bench/support/BareReplay.h"
#include "bench/support/RequestFloor.h"
#include "bench/support/SignedInSandbox.h"
#include "bidding/GroupLoop.h"
#include "bidding/KeywordOptions.h"
#include "common/Clock.h"
#include "common/SharedState.h"
#include "common/Table.h"

#include <benchmark/benchmark.h>
#include <QTemporaryDir>
#include <chrono>
#include <memory>

using namespace velbrin;
using velbrin::bench::Q;

namespace {

struct Account {
    std::unique_ptr<sandbox::Server> server;
    GroupTable list{true};
    QTemporaryDir data;
};

Account& ManyGroups() {
    static Account a;
    if (a.server) return a;
    a.server = bench::StartSignedInSandbox(sandbox::kManyGroupsLoginId, sandbox::kManyGroupsCustomerId);
    if (!a.server) return a;
    for (const auto& c : a.server->campaigns(sandbox::kManyGroupsCustomerId))
        for (const auto& g : a.server->groups(c.id)) {
            QStringList row(GroupTable::ColumnCount);
            row[GroupTable::Selected] = QStringLiteral("False");
            row[GroupTable::CampaignName] = Q(c.name);
            row[GroupTable::CampaignId] = Q(c.id);
            row[GroupTable::GroupName] = Q(g.name);
            row[GroupTable::AdgroupId] = Q(g.id);
            a.list.addRow(row);
        }
    return a;
}

void BM_GroupSweep20x50(benchmark::State& state) {
    Account& a = ManyGroups();
    const int groups = sandbox::kManyGroupsCampaigns * sandbox::kManyGroupsPerCampaign;
    if (!a.server || a.list.rowCount() != groups) {
        state.SkipWithError("sandbox account not available");
        return;
    }
    ManualClock clock;  // the 10 s after each group cost no time
    Clock* previous = SetClock(&clock);
    const int latencyMs = static_cast<int>(state.range(0));
    a.server->setFaults({.latencyMs = latencyMs});

    GroupLoopEnv env;
    env.settings = [] { return BasicLoopSettings{}; };
    env.currentTime = [] { return QTime(12, 0); };
    env.options = [&a] {
        OptionSource source{a.data.path(), {}};
        source.defaults.enabled = true;  // "기본값 입찰": every keyword has a target
        source.defaults.targetRank = QStringLiteral("3");
        source.defaults.pcMobile = QStringLiteral("PC");
        return source;
    };
    env.showRunning = [](bool) {};
    env.stopRequested = [] { return false; };

    KeywordGrid work;
    double requests = 0, sweepSeconds = 0, passed = 0;
    std::vector<sandbox::RecordedRequest> last;
    for (auto _ : state) {
        a.server->clearRequests();
        const auto start = std::chrono::steady_clock::now();
        passed += MultiBidSweep(a.list, work, env).passed;
        sweepSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        last = a.server->requests();
        requests += static_cast<double>(last.size());
    }
    SetClock(previous);
    const double n = static_cast<double>(state.iterations());
    state.counters["groups"] = passed / n;
    state.counters["waited_s"] = static_cast<double>(clock.elapsed()) / 1000.0 / n;
    bench::ReportOverFloor(state, requests, sweepSeconds, latencyMs, "sweep_ms");
    bench::ReportOverBareReplay(state, last, requests / n, sweepSeconds / n * 1000.0, a.server->baseUrl());
    a.server->clearFaults();
}

BENCHMARK(BM_GroupSweep20x50)
    ->Arg(0)
    ->Arg(5)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
