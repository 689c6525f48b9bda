// One keyword pass over 200 keywords against the sandbox, whose every answer is held back by a fixed
// latency. The floor is what the requests alone must take (requests x latency); the pass should stay
// within 10% of it, i.e. the engine's own work per keyword is small beside one round trip.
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

struct Market {
    std::unique_ptr<sandbox::Server> server;
    sandbox::GroupInfo group;
    std::vector<sandbox::KeywordInfo> words;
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

void FillGrid(KeywordGrid& grid, const Market& m) {
    grid.clear();
    for (size_t i = 0; i < m.words.size(); ++i) {
        const auto& k = m.words[i];
        QStringList cells;
        for (int c = 0; c < KeywordGrid::ColumnCount; ++c) cells.append(QString());
        cells[KeywordGrid::Selected] = QStringLiteral("False");
        cells[KeywordGrid::AdgroupId] = QString::fromStdString(k.groupId);
        cells[KeywordGrid::KeywordId] = QString::fromStdString(k.id);
        cells[KeywordGrid::Keyword] = QString::fromStdString(k.keyword);
        cells[KeywordGrid::BidAmt] = QString::number(m.server->keywordBid(k.id).value_or(k.bidAmt));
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

void BM_KeywordPass200(benchmark::State& state) {
    Market& m = BulkMarket();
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
        FillGrid(grid, m);
        m.server->clearRequests();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        KeywordPass(grid, 4);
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
