// The bid estimators on the sandbox's moving markets: a group of keywords starts below its targets and is
// bid for a number of cycles on each kind of market (moving, calm, falling, rising, bunched, churning),
// the rivals moving at every rank check. Both estimators meet the same market (same seed, same checks).
// After every pass the sandbox tells, for the market each keyword's check met, the least bid that would
// have given the target and what a click costs (a second price: the ad below's bid plus 10). The target a
// check is held to is the target, or the last place when fewer rivals bid than the target leaves above it.
// - cycles to target: the check that first found the keyword at its target or better (median, p90);
// - exactly at target, above target (a better rank), below target: shares of the checks once reached;
// - overpay: the bid in force over the least bid for the target, over the checks once reached;
// - price paid: the click price at the bid in force over the click price at the least bid for the target,
//   over the checks once reached that found the ad shown;
// - crossings per hour: how often a keyword's check moved onto or off its target, per keyword-hour;
// - hindsight exactly at / above target: a reference for the market, not an estimator: the shares of checks
//   (from the second) that the middle of the span of bids giving exactly the target at the check before
//   would have found exactly at the target and above it, as a bid chosen knowing every rival's bid of the
//   last check would.
// The market's seed is VELBRIN_MARKET_SEED (7 when unset).
#include "bench/support/BulkMarket.h"
#include "bidding/BidEstimator.h"
#include "bidding/BidNumbers.h"
#include "bidding/KeywordPass.h"
#include "bidding/LearnedLadder.h"
#include "common/Table.h"
#include "history/HistorySummary.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace velbrin;

namespace {

constexpr int kKeywords = 40;
constexpr int kCycles = 48;
constexpr int kCycleSeconds = 60;  // the one-group loop's usual wait between passes
constexpr int kStep = 100;
constexpr std::uint64_t kMarketSeed = 7;

std::uint64_t MarketSeed() {
    const char* text = std::getenv("VELBRIN_MARKET_SEED");
    return text && *text ? std::strtoull(text, nullptr, 10) : kMarketSeed;
}

struct Check {
    int rank = 0;
    int held = 1;  // the rank the check is held to
    std::int64_t bid = 0, least = 0;
    std::optional<int> price, leastPrice;
    std::vector<int> rivals;  // the rivals' bids the check met, highest first
};

// The middle of the bids that give exactly the rank among these rivals (a tenth over the first for rank 1).
std::int64_t MiddleOfSpan(const std::vector<int>& rivals, int rank) {
    const auto at = [&](int place) {
        return static_cast<std::int64_t>(rivals[static_cast<std::size_t>(place - 1)]);
    };
    const std::int64_t low = rank <= static_cast<int>(rivals.size()) ? at(rank) + 10 : 70;
    const std::int64_t high = rank >= 2 ? at(rank - 1) : low + low / 5;
    return std::max<std::int64_t>(70, (low + high) / 2 / 10 * 10);
}

// The own ad's rank at this bid among these rivals: after every rival bidding as much or more.
int RankAmong(const std::vector<int>& rivals, std::int64_t bid) {
    return 1 + static_cast<int>(std::count_if(rivals.begin(), rivals.end(), [&](int r) { return r >= bid; }));
}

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

// Every keyword's checks, cycle by cycle, on a fresh sandbox with the named market.
std::vector<std::vector<Check>> RunMarket(const char* market, BidEstimator estimator,
                                          std::vector<int>& targets) {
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
    server->setMarketMotion(sandbox::NamedMarket(market, MarketSeed()).value());
    SetBidEstimator(estimator);
    RankMemory::instance().forget();

    std::vector<std::vector<Check>> checks(static_cast<std::size_t>(grid.rowCount()));
    targets.clear();
    for (int row = 0; row < grid.rowCount(); ++row)
        targets.push_back(static_cast<int>(CellNumber(grid.cell(KeywordGrid::TargetRank, row))));
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        KeywordPass(grid, LogChannel::KeywordSwitch);
        for (int row = 0; row < grid.rowCount(); ++row) {
            const std::string id = grid.cell(KeywordGrid::KeywordId, row).toStdString();
            const std::string text = grid.cell(KeywordGrid::Keyword, row).toStdString();
            const int target = targets[static_cast<std::size_t>(row)];
            Check c;
            c.rank = static_cast<int>(CellNumber(grid.cell(KeywordGrid::CurrentRank, row)));
            c.bid = CellNumber(grid.cell(KeywordGrid::CurrentBid, row));
            c.rivals = server->competitorBids(text, sandbox::kPcChannelAlias);
            c.held = std::min(target, static_cast<int>(c.rivals.size()) + 1);
            c.least = server->leastBidForRank(id, target, sandbox::kPcChannelAlias).value_or(70);
            c.price = server->clickPrice(id, static_cast<int>(c.bid), sandbox::kPcChannelAlias);
            c.leastPrice = server->clickPrice(id, static_cast<int>(c.least), sandbox::kPcChannelAlias);
            checks[static_cast<std::size_t>(row)].push_back(c);
        }
    }
    SetBidEstimator(BidEstimator::Ladder);
    return checks;
}

void BM_EstimatorMarket(benchmark::State& state) {
    const char* market = sandbox::kMarketNames[state.range(0)];
    const BidEstimator estimator = state.range(1) == 1 ? BidEstimator::Learned : BidEstimator::Ladder;
    std::vector<std::vector<Check>> checks;
    std::vector<int> targets;
    for (auto _ : state) checks = RunMarket(market, estimator, targets);
    if (checks.empty()) {
        state.SkipWithError("sandbox market not available");
        return;
    }
    std::vector<double> reachedAt, overpay, price;
    double afterReached = 0, exact = 0, above = 0, below = 0, crossings = 0, never = 0;
    double hindsightChecks = 0, hindsightExact = 0, hindsightAbove = 0;
    for (std::size_t k = 0; k < checks.size(); ++k) {
        const std::vector<Check>& seq = checks[k];
        const int target = targets[k];
        std::size_t reached = seq.size();
        for (std::size_t i = 0; i < seq.size(); ++i) {
            const Check& c = seq[i];
            const bool at = AtTarget(c.rank, target);
            if (i > 0 && at != AtTarget(seq[i - 1].rank, target)) ++crossings;
            if (i > 0) {
                ++hindsightChecks;
                const int rank = RankAmong(c.rivals, MiddleOfSpan(seq[i - 1].rivals, seq[i - 1].held));
                if (rank == c.held)
                    ++hindsightExact;
                else if (rank < c.held)
                    ++hindsightAbove;
            }
            if (at && reached == seq.size()) reached = i;
            if (reached == seq.size()) continue;
            ++afterReached;
            if (c.rank == c.held)
                ++exact;
            else if (c.rank >= 1 && c.rank < c.held)
                ++above;
            else
                ++below;
            overpay.push_back(static_cast<double>(c.bid) / static_cast<double>(c.least));
            if (c.price && c.leastPrice)
                price.push_back(static_cast<double>(*c.price) / static_cast<double>(*c.leastPrice));
        }
        if (reached == seq.size()) ++never;
        reachedAt.push_back(static_cast<double>(reached + 1));  // never reached: one past the last check
    }
    const double keywordHours = static_cast<double>(checks.size()) * kCycles * kCycleSeconds / 3600.0;
    const auto share = [&](double n) { return afterReached > 0 ? n / afterReached : 0; };
    state.SetLabel(market);
    state.counters["keywords"] = static_cast<double>(checks.size());
    state.counters["cycles"] = kCycles;
    state.counters["cycles_to_target_median"] = Quantile(reachedAt, 0.5);
    state.counters["cycles_to_target_p90"] = Quantile(reachedAt, 0.9);
    state.counters["never_reached"] = never;
    state.counters["exact_share"] = share(exact);
    state.counters["above_share"] = share(above);
    state.counters["below_share"] = share(below);
    state.counters["overpay_median"] = Quantile(overpay, 0.5);
    state.counters["overpay_p90"] = Quantile(overpay, 0.9);
    state.counters["price_median"] = Quantile(price, 0.5);
    state.counters["price_p90"] = Quantile(price, 0.9);
    state.counters["crossings_per_hour"] = crossings / keywordHours;
    state.counters["hindsight_exact_share"] = hindsightChecks > 0 ? hindsightExact / hindsightChecks : 0;
    state.counters["hindsight_above_share"] = hindsightChecks > 0 ? hindsightAbove / hindsightChecks : 0;
    state.counters["seed"] = static_cast<double>(MarketSeed());
}

BENCHMARK(BM_EstimatorMarket)
    ->ArgNames({"market", "learned"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
