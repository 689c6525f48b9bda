// CPU time to turn a 1001-keyword answer into the keyword table, and to apply its option file; beside
// them the floor, the JSON library's parse of the same answer, which any reader of it pays.
#include "api/RecordParsers.h"
#include "bidding/KeywordOptions.h"
#include "common/Table.h"

#include <benchmark/benchmark.h>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

using namespace velbrin;

namespace {

constexpr int kKeywords = 1001;  // the most the ad centre returns for one group
// The same account and group are passed to SaveKeywordOptions and LoadKeywordOptions, so the load
// finds the file the save wrote.
const QString kAccount = QStringLiteral("jinho123");
const QString kGroup = QStringLiteral("grp-a001-01-000000012345678");
const QString kCampaign = QStringLiteral("cmp-a001-01-000000000000001");

// Built once per benchmark, outside the timed loops. Each keyword's id, text and bid (70 + index)
// carry its index, so no two rows are alike.
QString KeywordAnswer() {
    nlohmann::json answer = nlohmann::json::array();
    for (int i = 0; i < kKeywords; ++i) {
        answer.push_back({{"nccKeywordId", "nkw-a001-01-" + std::to_string(100000000000 + i)},
                          {"keyword", "강남역 맛집 추천 " + std::to_string(i)},
                          {"customerId", 1234567},
                          {"nccAdgroupId", kGroup.toStdString()},
                          {"nccCampaignId", kCampaign.toStdString()},
                          {"userLock", false},
                          {"inspectStatus", "APPROVED"},
                          {"bidAmt", 70 + i},
                          {"useGroupBidAmt", false},
                          {"delFlag", false},
                          {"regTm", "2023-05-01T09:00:00.000Z"},
                          {"editTm", "2024-01-02T21:30:00.000+09:00"},
                          {"status", "ELIGIBLE"},
                          {"statusReason", "ELIGIBLE"},
                          {"nccQi", {{"qiGrade", 4}}}});
    }
    // The answer is serialized once. ParseKeywords takes it as a QString, while BM_JsonParseFloor
    // converts it back to std::string so the floor pays no conversion.
    return QString::fromStdString(answer.dump());
}

// The rows as the group retrieval writes them.
void FillGrid(KeywordGrid& grid, const std::vector<TKeywordRecord>& keywords) {
    const QString link = QStringLiteral("https://www.example.co.kr");
    const QString eligible = QStringLiteral("ELIGIBLE");
    // The value hold() returns is kept alive until the fill ends.
    auto held = grid.hold();
    // Clearing first makes each iteration replace the rows instead of adding to them. Without it,
    // the check after the timed loop would see 1001 rows times the iteration count.
    grid.clear();
    for (const TKeywordRecord& k : keywords) {
        QStringList cells;
        cells.reserve(KeywordGrid::ColumnCount);
        // Every column starts as an empty string, so the indexed assignments below stay in range
        // and the columns not set here stay empty.
        for (int c = 0; c < KeywordGrid::ColumnCount; ++c) cells.append(QString());
        cells[KeywordGrid::AdgroupId] = kGroup;
        cells[KeywordGrid::KeywordId] = k.nccKeywordId;
        cells[KeywordGrid::Keyword] = k.keyword;
        cells[KeywordGrid::BidAmt] = QString::number(k.bidAmt);
        cells[KeywordGrid::LinkUrl] = link;
        // KeywordState and Status both get the trimmed status.
        cells[KeywordGrid::KeywordState] = k.status.trimmed();
        cells[KeywordGrid::CampaignId] = kCampaign;
        cells[KeywordGrid::CampaignOnOff] = eligible;
        cells[KeywordGrid::GroupOnOff] = eligible;
        cells[KeywordGrid::InspectStatus] = k.inspectStatus.trimmed();
        cells[KeywordGrid::Status] = k.status.trimmed();
        cells[KeywordGrid::StatusReason] = k.statusReason.trimmed();
        grid.addRow(cells);
    }
}

void BM_ParseKeywordsAndFillGrid(benchmark::State& state) {
    const QString answer = KeywordAnswer();
    KeywordGrid grid;
    for (auto _ : state) {
        // Parsing inside the loop means each iteration pays for both the parse and the fill.
        const std::vector<TKeywordRecord> keywords = ParseKeywords(answer);
        FillGrid(grid, keywords);
        benchmark::DoNotOptimize(grid.rowCount());
    }
    // The check runs untimed, on the last iteration's rows.
    if (grid.rowCount() != kKeywords) state.SkipWithError("the table did not get every keyword");
    state.counters["keywords"] = kKeywords;
}
BENCHMARK(BM_ParseKeywordsAndFillGrid)->Unit(benchmark::kMillisecond);

void BM_ParseKeywordsOnly(benchmark::State& state) {
    const QString answer = KeywordAnswer();
    // Parsing alone, so the gap from BM_ParseKeywordsAndFillGrid is the cost of the fill.
    for (auto _ : state) benchmark::DoNotOptimize(ParseKeywords(answer).size());
}
BENCHMARK(BM_ParseKeywordsOnly)->Unit(benchmark::kMillisecond);

void BM_JsonParseFloor(benchmark::State& state) {
    const std::string answer = KeywordAnswer().toStdString();
    // Parses the same bytes with the JSON library only, the cost any reader of the answer pays.
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(answer).size());
}
BENCHMARK(BM_JsonParseFloor)->Unit(benchmark::kMillisecond);

void BM_LoadKeywordOptions(benchmark::State& state) {
    QTemporaryDir dir;
    KeywordGrid grid;
    FillGrid(grid, ParseKeywords(KeywordAnswer()));
    for (int row = 0; row < grid.rowCount(); ++row) {
        // Target ranks cycle from 1 to 15. For row 1000, 1000 % 15 = 10, so it is "11", the value
        // checked after the timed loop.
        grid.setCell(KeywordGrid::TargetRank, row, QString::number(row % 15 + 1));
        grid.setCell(KeywordGrid::MaxBid, row, QStringLiteral("50000"));
        grid.setCell(KeywordGrid::MinBid, row, QStringLiteral("100"));
        grid.setCell(KeywordGrid::Device, row, row % 2 ? QStringLiteral("PC") : QStringLiteral("MOBILE"));
        grid.setCell(KeywordGrid::BidStep, row, QStringLiteral("10"));
        grid.setCell(KeywordGrid::Region, row, QStringLiteral("09680101"));
    }
    // Saved once before timing, so each iteration measures only the load.
    SaveKeywordOptions(dir.path(), grid, kAccount, kGroup);
    // The target is filled from the same answer but gets no option cells. Row 1000 can only read
    // "11" if the load wrote it.
    KeywordGrid target;
    FillGrid(target, ParseKeywords(KeywordAnswer()));
    bool loaded = true;
    for (auto _ : state)
        loaded = LoadKeywordOptions(dir.path(), kAccount, kGroup, target, LogChannel::Main) && loaded;
    if (!loaded || target.cell(KeywordGrid::TargetRank, 1000) != QStringLiteral("11"))
        state.SkipWithError("the option file did not load");
    state.counters["records"] = kKeywords;
}
BENCHMARK(BM_LoadKeywordOptions)->Unit(benchmark::kMillisecond);

}  // namespace

// Gives this binary its own main, which runs every benchmark registered above.
BENCHMARK_MAIN();
