// Responsiveness of the UI thread while a loop thread rebuilds the shown keyword table every cycle, as the
// one-group loop does, or while all three loops rebuild theirs (NextGrid1, NextGrid3, NextGrid100) at once:
// a 1 ms timer on the UI thread measures how late it fires; the longest stall should stay below one frame
// (16 ms). The tables are pages of one tab widget, one of them shown, as in the window; for comparison,
// each can also have a window of its own, all three shown at once. Runs offscreen.
#include "app/qt/TableViews.h"
#include "common/Table.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace velbrin;

namespace {

constexpr int kKeywords = 1001;  // the most the ad centre returns for one group

// The rows of one cycle: the group's keywords (or other ones), with this cycle's bids and ranks.
QStringList KeywordRow(int i, int cycle, bool sameKeywords) {
    QStringList row(KeywordGrid::ColumnCount);
    const int id = sameKeywords ? i : i + cycle * kKeywords;
    row[KeywordGrid::AdgroupId] = QStringLiteral("grp-a001-01-000000012345678");
    row[KeywordGrid::KeywordId] = QStringLiteral("nkw-a001-01-%1").arg(100000000000LL + id);
    row[KeywordGrid::Keyword] = QStringLiteral("강남역 맛집 추천 %1").arg(id);
    row[KeywordGrid::BidAmt] = QString::number(70 + (i + cycle) % 500 * 10);
    row[KeywordGrid::CurrentRank] = QString::number((i + cycle) % 16);
    row[KeywordGrid::LinkUrl] = QStringLiteral("https://www.example.co.kr");
    row[KeywordGrid::KeywordState] = QStringLiteral("ELIGIBLE");
    row[KeywordGrid::AdCount] = QString::number(10 + cycle % 5);
    for (int r = 0; r < 15; ++r)
        row[KeywordGrid::RankBid1 + r] = QString::number(70 + (15 - r) * 10 + cycle % 7);
    row[KeywordGrid::CampaignId] = QStringLiteral("cmp-a001-01-000000000000001");
    row[KeywordGrid::CampaignOnOff] = QStringLiteral("ELIGIBLE");
    row[KeywordGrid::GroupOnOff] = QStringLiteral("ELIGIBLE");
    row[KeywordGrid::InspectStatus] = QStringLiteral("APPROVED");
    row[KeywordGrid::Status] = QStringLiteral("ELIGIBLE");
    row[KeywordGrid::StatusReason] = QStringLiteral("ELIGIBLE");
    return row;
}

// Clear, add the rows, then write the option cells, all under one hold, as the group's keyword load does.
void Rebuild(KeywordGrid& grid, int cycle, bool sameKeywords) {
    auto held = grid.hold();
    grid.clear();
    for (int i = 0; i < kKeywords; ++i) grid.addRow(KeywordRow(i, cycle, sameKeywords));
    for (int row = 0; row < kKeywords; ++row) {
        grid.setCell(KeywordGrid::TargetRank, row, QString::number(row % 15 + 1));
        grid.setCell(KeywordGrid::MaxBid, row, QStringLiteral("100000"));
        grid.setCell(KeywordGrid::MinBid, row, QStringLiteral("70"));
        grid.setCell(KeywordGrid::Device, row, row % 2 ? QStringLiteral("PC") : QStringLiteral("MOBILE"));
        grid.setCell(KeywordGrid::BidStep, row, QStringLiteral("10"));
        grid.setCell(KeywordGrid::Region, row, QStringLiteral("09680101"));
    }
}

// Args: same keywords every cycle (1) or other ones (0); milliseconds between a loop's rebuilds; loops
// rebuilding a table of their own at the same time (1 or 3); the tables on the pages of one tab widget
// (1, as in the window) or each in a window of its own, all shown (0).
void BM_UiStallWhileLoopRebuildsTable(benchmark::State& state) {
    const bool sameKeywords = state.range(0) != 0;
    const auto period = std::chrono::milliseconds(state.range(1));
    const int loops = static_cast<int>(state.range(2));
    const bool pages = state.range(3) != 0;
    const QString names[] = {QStringLiteral("NextGrid1"), QStringLiteral("NextGrid3"),
                             QStringLiteral("NextGrid100")};
    std::vector<std::unique_ptr<KeywordGrid>> grids;
    auto window = std::make_unique<QTabWidget>();
    window->resize(1400, 900);
    std::vector<std::unique_ptr<QTableView>> windows;
    for (int i = 0; i < loops; ++i) {
        grids.push_back(std::make_unique<KeywordGrid>());
        Rebuild(*grids.back(), 0, sameKeywords);
        if (pages) {
            window->addTab(MakeTableView(TableSlot{names[i % 3], 0, {}, grids.back().get()}, window.get()),
                           names[i % 3]);
            continue;
        }
        windows.emplace_back(MakeTableView(TableSlot{names[i % 3], 0, {}, grids.back().get()}, nullptr));
        windows.back()->resize(1400, 900);
        windows.back()->show();
    }
    if (pages) window->show();
    QApplication::processEvents();

    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < loops; ++i)
        threads.emplace_back([&, i] {
            for (int cycle = 1; !stop; ++cycle) {
                Rebuild(*grids[static_cast<size_t>(i)], cycle, sameKeywords);
                ++cycles;
                std::this_thread::sleep_for(period);
            }
        });

    std::vector<double> gaps;  // between the timer's fires, in ms
    gaps.reserve(static_cast<size_t>(state.max_iterations) * 1000);
    QElapsedTimer clock;
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    sampler.setInterval(1);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        gaps.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        clock.restart();
    });
    for (auto _ : state) {
        QEventLoop events;
        QTimer::singleShot(1000, &events, &QEventLoop::quit);
        clock.start();
        sampler.start();
        events.exec();
        sampler.stop();
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    windows.clear();
    window.reset();
    QApplication::processEvents();

    // A stall is how much later than its 1 ms the timer fired; the longest ones may be the machine's, not
    // the program's, so the 99th percentile and the count of missed frames go with it.
    std::sort(gaps.begin(), gaps.end());
    const double longest = gaps.empty() ? 0 : gaps.back() - 1.0;
    const double p99 = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100] - 1.0;
    state.counters["max_stall_ms"] = longest;
    state.counters["p99_stall_ms"] = p99;
    state.counters["stalls_over_16ms"] =
        static_cast<double>(gaps.end() - std::upper_bound(gaps.begin(), gaps.end(), 17.0));
    state.counters["rebuilds"] = cycles.load();
    for (const auto& grid : grids)
        if (grid->rowCount() != kKeywords) state.SkipWithError("a table lost rows");
}
BENCHMARK(BM_UiStallWhileLoopRebuildsTable)
    ->ArgNames({"same", "period_ms", "loops", "pages"})
    ->Args({1, 50, 1, 1})
    ->Args({0, 50, 1, 1})
    ->Args({0, 50, 3, 1})
    ->Args({0, 50, 3, 0})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
