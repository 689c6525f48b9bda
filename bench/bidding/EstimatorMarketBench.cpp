// The bid estimators on the sandbox's moving market: a group of keywords starts below its targets and is
// bid for a number of cycles, the rivals' bids drifting, entering and leaving at every rank check. Both
// estimators meet the same market (same seed, same checks). After every pass the sandbox tells the least
// bid that would have given the target at that check, which every figure is measured against:
// - cycles to target: the check that first found the keyword at its target or better (median, p90);
// - at target: the share of checks at the target or better once it was reached; overshoot: the share
//   better than the target;
// - overpay: the bid in force over the least bid for the target, over the checks once reached;
// - crossings per hour: how often a keyword's check moved onto or off its target, per keyword-hour.
#include "bench/support/BulkMarket.h"
#include "bidding/BidEstimator.h"
#include "bidding/BidNumbers.h"
#include "bidding/KeywordPass.h"
#include "bidding/LearnedLadder.h"
#include "common/Table.h"
#include "history/HistorySummary.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <vector>

using namespace velbrin;

namespace {

constexpr int kKeywords = 40;
constexpr int kCycles = 48;
constexpr int kCycleSeconds = 60;  // the one-group loop's usual wait between passes
constexpr int kStep = 100;
constexpr std::uint64_t kMarketSeed = 7;

struct Check {
    int rank = 0;
    std::int64_t bid = 0, least = 0;
};

double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

// The bulk group's first keywords as the one-group page fills them, with targets 1 to 5 in turn, steps of
// 100 won, and each bid a third of the least bid for its target.
void FillGroup(KeywordGrid& grid, const bench::Market& m) {
    const auto target = [](std::size_t i) { return 1 + static_cast<int>(i % 5); };
    for (std::size_t i = 0; i < m.words.size(); ++i) {
        const std::string& id = m.words[i].id;
        const int least = m.server->leastBidForRank(id, target(i), sandbox::kPcChannelAlias).value_or(70);
        m.server->setKeywordBid(id, std::max(70, least / 3 / 10 * 10));
    }
    bench::FillGrid(grid, m);
    for (int row = 0; row < grid.rowCount(); ++row) {
        grid.setCell(KeywordGrid::TargetRank, row, QString::number(target(static_cast<std::size_t>(row))));
        grid.setCell(KeywordGrid::BidStep, row, QString::number(kStep));
    }
}

// Every keyword's checks, cycle by cycle, on a fresh sandbox with the moving market.
std::vector<std::vector<Check>> RunMarket(BidEstimator estimator, std::vector<int>& targets) {
    bench::Market m;
    m.server = bench::StartSignedInSandbox(sandbox::kAdvertiserLoginId, sandbox::kAdvertiserCustomerId);
    if (!m.server) return {};
    for (const auto& c : m.server->campaigns())
        for (const auto& g : m.server->groups(c.id))
            if (g.name == "대량 키워드") m.group = g;
    m.words = m.server->keywords(m.group.id);
    m.words.resize(std::min<std::size_t>(m.words.size(), kKeywords));
    KeywordGrid grid;
    FillGroup(grid, m);
    sandbox::Server* server = m.server.get();
    server->setMarketMotion({.on = true, .seed = kMarketSeed});
    SetBidEstimator(estimator);
    RankMemory::instance().forget();

    std::vector<std::vector<Check>> checks(static_cast<std::size_t>(grid.rowCount()));
    targets.clear();
    for (int row = 0; row < grid.rowCount(); ++row)
        targets.push_back(static_cast<int>(CellNumber(grid.cell(KeywordGrid::TargetRank, row))));
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        KeywordPass(grid, LogChannel::KeywordSwitch);
        for (int row = 0; row < grid.rowCount(); ++row) {
            Check c;
            c.rank = static_cast<int>(CellNumber(grid.cell(KeywordGrid::CurrentRank, row)));
            c.bid = CellNumber(grid.cell(KeywordGrid::CurrentBid, row));
            c.least = server
                          ->leastBidForRank(grid.cell(KeywordGrid::KeywordId, row).toStdString(),
                                            targets[static_cast<std::size_t>(row)], sandbox::kPcChannelAlias)
                          .value_or(70);
            checks[static_cast<std::size_t>(row)].push_back(c);
        }
    }
    SetBidEstimator(BidEstimator::Ladder);
    return checks;
}

void BM_EstimatorMovingMarket(benchmark::State& state) {
    const BidEstimator estimator = state.range(0) == 1 ? BidEstimator::Learned : BidEstimator::Ladder;
    std::vector<std::vector<Check>> checks;
    std::vector<int> targets;
    for (auto _ : state) checks = RunMarket(estimator, targets);
    if (checks.empty()) {
        state.SkipWithError("sandbox market not available");
        return;
    }
    std::vector<double> reachedAt, overpay;
    double afterReached = 0, atTarget = 0, better = 0, crossings = 0, never = 0;
    for (std::size_t k = 0; k < checks.size(); ++k) {
        const std::vector<Check>& seq = checks[k];
        const int target = targets[k];
        std::size_t reached = seq.size();
        for (std::size_t i = 0; i < seq.size(); ++i) {
            const bool at = AtTarget(seq[i].rank, target);
            if (i > 0 && at != AtTarget(seq[i - 1].rank, target)) ++crossings;
            if (at && reached == seq.size()) reached = i;
            if (reached == seq.size()) continue;
            ++afterReached;
            if (at) ++atTarget;
            if (at && seq[i].rank < target) ++better;
            overpay.push_back(static_cast<double>(seq[i].bid) / static_cast<double>(seq[i].least));
        }
        if (reached == seq.size()) ++never;
        reachedAt.push_back(static_cast<double>(reached + 1));  // never reached: one past the last check
    }
    const double keywordHours = static_cast<double>(checks.size()) * kCycles * kCycleSeconds / 3600.0;
    state.counters["keywords"] = static_cast<double>(checks.size());
    state.counters["cycles"] = kCycles;
    state.counters["cycles_to_target_median"] = Quantile(reachedAt, 0.5);
    state.counters["cycles_to_target_p90"] = Quantile(reachedAt, 0.9);
    state.counters["never_reached"] = never;
    state.counters["at_target_share"] = afterReached > 0 ? atTarget / afterReached : 0;
    state.counters["overshoot_share"] = afterReached > 0 ? better / afterReached : 0;
    state.counters["overpay_median"] = Quantile(overpay, 0.5);
    state.counters["overpay_p90"] = Quantile(overpay, 0.9);
    state.counters["crossings_per_hour"] = crossings / keywordHours;
}

BENCHMARK(BM_EstimatorMovingMarket)
    ->ArgName("learned")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
