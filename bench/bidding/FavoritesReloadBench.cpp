// One reload of the ten favorite slots from ten labels of 100 keywords each (two groups of the sandbox's
// many-groups account per label), every answer held back by a fixed latency. The floor is what the
// requests alone must take (requests x latency): the labels, one keyword list per label and one state
// per distinct campaign and group of each fill; and a bare libcurl client's replay of the same requests,
// one after another, in the same run. The reload should stay within 3% of the replay: gathering the
// rows, replacing each table and reading its option file add little beside the transport, and the next
// label's keywords are asked for while a table is filled, so the reload may come in under the replay.
#include "bench/support/BareReplay.h"
#include "bench/support/RequestFloor.h"
#include "bench/support/SignedInSandbox.h"
#include "favorites/FavoriteTables.h"
#include "favorites/LabelRecords.h"

#include <benchmark/benchmark.h>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace velbrin;

namespace {

constexpr int kKeywordsPerLabel = 100;

struct Account {
    std::unique_ptr<sandbox::Server> server;
    QTemporaryDir data;
    std::array<KeywordGrid, kFavoriteSlots> tables;
    int labels = 0;
};

Account& TenLabels() {
    static Account a;
    if (a.server) return a;
    a.server = bench::StartSignedInSandbox(sandbox::kManyGroupsLoginId, sandbox::kManyGroupsCustomerId);
    if (!a.server) return a;
    std::vector<std::string> keywordIds;
    for (const auto& c : a.server->campaigns(sandbox::kManyGroupsCustomerId))
        for (const auto& g : a.server->groups(c.id))
            for (const auto& k : a.server->keywords(g.id)) keywordIds.push_back(k.id);
    for (int label = 0; label < kFavoriteSlots; ++label) {
        const auto first = keywordIds.begin() + label * kKeywordsPerLabel;
        if (keywordIds.end() - first < kKeywordsPerLabel) break;
        if (a.server->addLabel("즐겨찾기 " + std::to_string(label + 1), {first, first + kKeywordsPerLabel},
                               sandbox::kManyGroupsCustomerId))
            ++a.labels;
    }
    return a;
}

void BM_FavoritesReload10x100(benchmark::State& state) {
    Account& a = TenLabels();
    if (!a.server || a.labels != kFavoriteSlots) {
        state.SkipWithError("sandbox account not available");
        return;
    }
    const int latencyMs = static_cast<int>(state.range(0));
    a.server->setFaults({.latencyMs = latencyMs});
    FavoritePage page;
    page.dataFolder = a.data.path();
    page.loginId = QString::fromUtf8(sandbox::kManyGroupsLoginId);
    for (size_t i = 0; i < a.tables.size(); ++i) page.tables[i] = &a.tables[i];
    page.setCaption = [](int, const QString&) {};
    page.visibleTab = [] { return 0; };

    double requests = 0, reloadSeconds = 0, rows = 0;
    std::vector<sandbox::RecordedRequest> last;
    for (auto _ : state) {
        a.server->clearRequests();
        const auto start = std::chrono::steady_clock::now();
        if (!ReloadFavorites(page, LogChannel::Favorites)) state.SkipWithError("the reload was refused");
        reloadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        last = a.server->requests();
        requests += static_cast<double>(last.size());
        for (const KeywordGrid& t : a.tables) rows += t.rowCount();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["rows"] = rows / n;
    bench::ReportOverFloor(state, requests, reloadSeconds, latencyMs, "reload_ms");
    bench::ReportOverBareReplay(state, last, requests / n, reloadSeconds / n * 1000.0, a.server->baseUrl());
    a.server->clearFaults();
}

BENCHMARK(BM_FavoritesReload10x100)
    ->Arg(0)
    ->Arg(5)
    ->Arg(20)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
