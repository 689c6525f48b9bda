/*
 * Checks that saving and loading the keyword options of one account and group can run on two
 * threads at once without a load seeing a half-written or mixed file. Two 300-row grids are built
 * that differ only in target rank and max bid. One thread saves them in turn 150 times while
 * another keeps loading into fresh grids and compares every row with row 0. Log output is captured
 * during the run and checked afterwards.
 */
#include "bidding/KeywordOptions.h"
#include "tests/bidding/OptionFileFixture.h"
#include "tests/support/LogCapture.h"

#include <atomic>
#include <thread>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// The UI thread saves while a loop thread reloads the same file: every load sees one whole file,
// so all rows carry the options of one save, never a mix or a cut-off tail.
TEST_F(OptionFiles, ALoadRacingASaveNeverSeesAPartialFile) {
    constexpr int kRows = 300;
    QStringList ids;
    for (int i = 0; i < kRows; ++i) ids.append(QStringLiteral("nkw-%1").arg(i));
    // versions[0] holds rank 3 with bid 3000 and versions[1] holds rank 11 with bid 45000, so any
    // row whose pair differs from row 0 shows that two saves were mixed.
    KeywordGrid versions[2];
    for (int v = 0; v < 2; ++v) {
        AddKeywordRows(versions[v], ids);
        for (int row = 0; row < kRows; ++row) {
            versions[v].setCell(KeywordGrid::Keyword, row, QStringLiteral("서울 꽃배달 %1").arg(row));
            versions[v].setCell(KeywordGrid::TargetRank, row,
                                v == 0 ? QStringLiteral("3") : QStringLiteral("11"));
            versions[v].setCell(KeywordGrid::MaxBid, row,
                                v == 0 ? QStringLiteral("3000") : QStringLiteral("45000"));
        }
    }
    LogCapture log;
    // One save before the threads start means even the first load finds a complete file.
    SaveKeywordOptions(data(), versions[0], kAccount, kGroup);

    std::atomic<bool> saving{true};
    std::atomic<int> loads{0}, failures{0}, mixed{0};
    std::thread saver([&] {
        for (int i = 0; i < 150; ++i) SaveKeywordOptions(data(), versions[i % 2], kAccount, kGroup);
        saving = false;
    });
    std::thread loader([&] {
        // The loader runs until the saver is done and it has loaded at least 5 times, so the check
        // still happens if saving ends quickly.
        while (saving.load() || loads.load() < 5) {
            KeywordGrid grid;
            AddKeywordRows(grid, ids);
            if (!LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::MultiGroup)) ++failures;
            const QString rank = grid.cell(KeywordGrid::TargetRank, 0);
            // The expected max bid follows from row 0's rank: "3" gives 3000 and any other rank
            // gives 45000; a rank that is neither value is caught at the check below.
            const QString max = rank == QLatin1String("3") ? QStringLiteral("3000") : QStringLiteral("45000");
            for (int row = 0; row < kRows; ++row)
                if (grid.cell(KeywordGrid::TargetRank, row) != rank ||
                    grid.cell(KeywordGrid::MaxBid, row) != max) {
                    ++mixed;
                    break;
                }
            if (rank != QLatin1String("3") && rank != QLatin1String("11")) ++mixed;
            ++loads;
        }
    });
    saver.join();
    loader.join();
    EXPECT_GT(loads.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mixed.load(), 0);
    // Every line on log channel 1 must end with the done marker, and no line on channel 0 may
    // contain 오류.
    for (const QString& line : log.texts(1))
        EXPECT_TRUE(line.endsWith(QStringLiteral("Done typeUnit"))) << line.toStdString();
    for (const QString& line : log.texts(0))
        EXPECT_FALSE(line.contains(QStringLiteral("오류"))) << line.toStdString();
}

}  // namespace
