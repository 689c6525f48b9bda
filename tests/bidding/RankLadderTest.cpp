/*
 * Tests BuildRankLadder. It reads the BidAmt, CurrentRank and BidStep cells of a row and writes
 * one bid per rank 1 to 15 into columns 21 to 35, plus the digits of the bid into CurrentBid. The
 * tests then use LadderRung and LimitBid to read a rung back and bound it between the row's
 * maximum and minimum, and CellNumber, which reads a cell as a number. The tables pin the rule:
 * with the own ad at rank c, rung r is bid + (c − r) × step, and other ranks never go below 70.
 * When the ad is not shown, rung r is bid + (16 − r) × step, with no floor.
 */
#include "bidding/BidNumbers.h"
#include "bidding/RankLadder.h"
#include "common/SharedState.h"
#include "common/Text.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace velbrin;

namespace {

struct LadderCase {
    const char* name;
    const char* bid;
    const char* rank;
    const char* step;
    // The rung values, rank 1 first.
    std::array<int, 15> rungs;  // 0: the rung stays empty
};

// Worked example and the edge cases of the rule: one step per rank, 70 the floor for other ranks.
const LadderCase kLadderCases[] = {
    {"WorkedExample",
     "500",
     "4",
     "20",
     {560, 540, 520, 500, 480, 460, 440, 420, 400, 380, 360, 340, 320, 300, 280}},
    {"NotShownRaisesEveryRank",
     "500",
     "0",
     "20",
     {800, 780, 760, 740, 720, 700, 680, 660, 640, 620, 600, 580, 560, 540, 520}},
    {"NotShownHasNoFloor",
     "10",
     "0",
     "10",
     {160, 150, 140, 130, 120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20}},
    {"StepZeroIsTen",
     "500",
     "4",
     "0",
     {530, 520, 510, 500, 490, 480, 470, 460, 450, 440, 430, 420, 410, 400, 390}},
    {"StepFiveIsTen",
     "500",
     "4",
     "5",
     {530, 520, 510, 500, 490, 480, 470, 460, 450, 440, 430, 420, 410, 400, 390}},
    {"EmptyStepIsTen",
     "500",
     "4",
     "",
     {530, 520, 510, 500, 490, 480, 470, 460, 450, 440, 430, 420, 410, 400, 390}},
    {"RankOneFallsToSeventy",
     "200",
     "1",
     "30",
     {200, 170, 140, 110, 80, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70}},
    {"RankFifteenRises",
     "300",
     "15",
     "10",
     {440, 430, 420, 410, 400, 390, 380, 370, 360, 350, 340, 330, 320, 310, 300}},
    {"HundredStepFiftyRankOne",
     "100",
     "1",
     "50",
     {100, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70}},
    {"RankAboveFifteenFillsOnlyRisingRungs",
     "300",
     "17",
     "10",
     {460, 450, 440, 430, 420, 410, 400, 390, 380, 370, 360, 350, 340, 330, 320}},
    {"LowBidRisesToSeventyAboveCurrent",
     "40",
     "3",
     "10",
     {70, 70, 40, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70}},
    {"CellsReadThroughDigits",
     "1,000원",
     "2위",
     "1 0 0",
     {1100, 1000, 900, 800, 700, 600, 500, 400, 300, 200, 100, 70, 70, 70, 70}},
};

// Each case fills one fresh row and checks all fifteen rungs.
class LadderTable : public ::testing::TestWithParam<LadderCase> {};

TEST_P(LadderTable, Rungs) {
    const LadderCase& c = GetParam();
    KeywordGrid grid;
    const int row = grid.addRow();
    grid.setCell(KeywordGrid::BidAmt, row, QString::fromUtf8(c.bid));
    grid.setCell(KeywordGrid::CurrentRank, row, QString::fromUtf8(c.rank));
    grid.setCell(KeywordGrid::BidStep, row, QString::fromUtf8(c.step));
    // Every rung starts as "stale", so any rung that is not rewritten shows up as a mismatch.
    for (int r = 1; r <= 15; ++r) grid.setCell(20 + r, row, QStringLiteral("stale"));

    EXPECT_TRUE(BuildRankLadder(row, grid, LogChannel::Main));
    for (int r = 1; r <= 15; ++r) {
        const int want = c.rungs[static_cast<size_t>(r - 1)];
        EXPECT_EQ(grid.cell(20 + r, row), want == 0 ? QString() : QString::number(want)) << "rank " << r;
    }
    // CurrentBid gets only the digits of BidAmt, so "1,000원" becomes "1000".
    EXPECT_EQ(grid.cell(KeywordGrid::CurrentBid, row), DigitsOnly(QString::fromUtf8(c.bid)));
}

INSTANTIATE_TEST_SUITE_P(Bidding, LadderTable, ::testing::ValuesIn(kLadderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// At rank 17, every rung lies above the current rank.
TEST(Ladder, RankAboveFifteenLeavesNoCurrentRung) {
    KeywordGrid grid;
    const int row = grid.addRow();
    grid.setCell(KeywordGrid::BidAmt, row, QStringLiteral("300"));
    grid.setCell(KeywordGrid::CurrentRank, row, QStringLiteral("17"));
    grid.setCell(KeywordGrid::BidStep, row, QStringLiteral("10"));
    BuildRankLadder(row, grid, LogChannel::Main);
    // rung 15 is two ranks up from 17, not the unchanged bid
    EXPECT_EQ(grid.cell(KeywordGrid::RankBid15, row), QStringLiteral("320"));
}

// Three filled rows: the rows around the target must stay as they were. In the target row, every
// column outside CurrentBid..RankBid15 keeps its text, apart from the three inputs just set.
TEST(Ladder, TouchesOnlyTheLadderCellsOfItsRow) {
    KeywordGrid grid;
    QStringList filled;
    for (int c = 0; c < KeywordGrid::ColumnCount; ++c) filled.append(QStringLiteral("c%1").arg(c));
    grid.addRow(filled);
    const int row = grid.addRow(filled);
    grid.addRow(filled);
    grid.setCell(KeywordGrid::BidAmt, row, QStringLiteral("500"));
    grid.setCell(KeywordGrid::CurrentRank, row, QStringLiteral("4"));
    grid.setCell(KeywordGrid::BidStep, row, QStringLiteral("20"));
    BuildRankLadder(row, grid, LogChannel::Main);
    for (int c = 0; c < KeywordGrid::ColumnCount; ++c) {
        EXPECT_EQ(grid.cell(c, 0), filled[c]);
        EXPECT_EQ(grid.cell(c, 2), filled[c]);
        if (c < KeywordGrid::CurrentBid || c > KeywordGrid::RankBid15) {
            const QString expected = c == KeywordGrid::BidAmt        ? QStringLiteral("500")
                                     : c == KeywordGrid::CurrentRank ? QStringLiteral("4")
                                     : c == KeywordGrid::BidStep     ? QStringLiteral("20")
                                                                     : filled[c];
            EXPECT_EQ(grid.cell(c, row), expected) << "column " << c;
        }
    }
}

// Without DebugMode no line is written. Channel 3 is made with a cast, to show that the lines
// follow the channel argument.
TEST(Ladder, DebugLinesGoToTheGivenChannel) {
    velbrin::testing::LogCapture log;
    KeywordGrid grid;
    const int row = grid.addRow();
    grid.setCell(KeywordGrid::BidAmt, row, QStringLiteral("500"));
    grid.setCell(KeywordGrid::CurrentRank, row, QStringLiteral("2"));
    grid.setCell(KeywordGrid::BidStep, row, QStringLiteral("20"));
    BuildRankLadder(row, grid, LogChannel::Main);
    EXPECT_TRUE(log.lines().empty());

    DebugMode = true;
    BuildRankLadder(row, grid, static_cast<LogChannel>(3));
    grid.setCell(KeywordGrid::CurrentRank, row, QStringLiteral("0"));
    BuildRankLadder(row, grid, static_cast<LogChannel>(3));
    DebugMode = false;
    const QStringList lines = log.texts(3);
    // At rank 2: one "A" line for rank 1 and thirteen "B" lines for ranks 3 to 15, so the current
    // rank gets no line. At rank 0: fifteen lines from rank 15 down to rank 1.
    ASSERT_EQ(lines.size(), 14 + 15);
    EXPECT_EQ(lines[0], QStringLiteral("A[1][520]"));
    EXPECT_EQ(lines[1], QStringLiteral("B[3][480]"));
    // Rank 15 at step 20 from rank 2 is 500 − 13 × 20 = 240.
    EXPECT_EQ(lines[13], QStringLiteral("B[15][240]"));
    EXPECT_EQ(lines[14], QString::fromUtf8("랭킹 0인경우 [15][520]"));
    EXPECT_EQ(lines[28], QString::fromUtf8("랭킹 0인경우 [1][800]"));
}

struct CandidateCase {
    const char* name;
    int bid, rank, step, target;
    const char* maximum;
    const char* minimum;
    std::int64_t expected;
};

// The cases fit this order: raise the rung to 70, cap it at the maximum, then raise it to the
// minimum. An empty maximum reads as 0, so the minimum wins. For LowRungRaisedToSeventy, rung 14
// is 10 + 2 × 10 = 30, which becomes 70 although the minimum is 0.
const CandidateCase kCandidateCases[] = {
    {"WorkedExampleTargetTwo", 500, 4, 20, 2, "100000", "70", 540},
    {"WorkedExampleCappedByMaximum", 500, 4, 20, 2, "530", "70", 530},
    {"WorkedExampleNotShown", 500, 0, 20, 2, "100000", "70", 780},
    {"LowRungRaisedToSeventy", 10, 0, 10, 14, "100000", "0", 70},
    {"EmptyMaximumGivesMinimum", 500, 4, 20, 2, "", "70", 70},
    {"MinimumWinsOverMaximum", 500, 4, 20, 2, "200", "300", 300},
    {"MaximumBelowSeventyUndercutsFloor", 500, 4, 20, 10, "60", "0", 60},
    {"MinimumLiftsLowMaximum", 500, 4, 20, 10, "60", "65", 65},
    {"TargetIsCurrentKeepsBid", 500, 4, 20, 4, "100000", "70", 500},
};

class CandidateTable : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(CandidateTable, ChosenBid) {
    const CandidateCase& c = GetParam();
    KeywordGrid grid;
    const int row = grid.addRow();
    grid.setCell(KeywordGrid::BidAmt, row, QString::number(c.bid));
    grid.setCell(KeywordGrid::CurrentRank, row, QString::number(c.rank));
    grid.setCell(KeywordGrid::BidStep, row, QString::number(c.step));
    BuildRankLadder(row, grid, LogChannel::Main);
    // Target is a rank from 1 to 15 and reads that rung of the row.
    const std::int64_t candidate = LadderRung(grid, row, c.target);
    EXPECT_EQ(LimitBid(candidate, CellNumber(QString::fromUtf8(c.maximum)),
                       CellNumber(QString::fromUtf8(c.minimum))),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Bidding, CandidateTable, ::testing::ValuesIn(kCandidateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Candidate, EmptyRungReadsAsZeroAndOutOfLadderTargetFails) {
    KeywordGrid grid;
    const int row = grid.addRow();
    // An empty rung reads as 0, and LimitBid then raises 0 to the minimum.
    EXPECT_EQ(LadderRung(grid, row, 3), 0);
    EXPECT_EQ(LimitBid(0, 100000, 70), 70);
    // A target outside 1..15 throws instead of reading a column outside the ladder.
    EXPECT_THROW(LadderRung(grid, row, 16), std::exception);
    EXPECT_THROW(LadderRung(grid, row, 0), std::exception);
}

TEST(CellNumbers, DigitsAndSaturation) {
    // Only the digits count, so a minus sign is dropped.
    EXPECT_EQ(CellNumber(QStringLiteral("-100")), 100);
    EXPECT_EQ(CellNumber(QString()), 0);
    EXPECT_EQ(CellNumber(QStringLiteral("000540")), 540);
    // Overlong digit runs stop at 999,999,999,999 rather than overflowing.
    EXPECT_EQ(CellNumber(QStringLiteral("99999999999999999999999")), 999'999'999'999);
}

}  // namespace
