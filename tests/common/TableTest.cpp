#include "common/Table.h"
#include "common/TableModel.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <thread>

using namespace velbrin;

TEST(Table, LayoutOfKeywordAndGroupTables) {
    KeywordGrid grid;
    EXPECT_EQ(grid.columnCount(), 44);
    EXPECT_STREQ(grid.columns()[KeywordGrid::StatusReason].name, "StatusReason");
    EXPECT_EQ(grid.columns()[KeywordGrid::RankBid1 + 6].caption, QStringLiteral("7"));
    EXPECT_EQ(KeywordGrid::RankBid15, 35);
    EXPECT_FALSE(grid.columns()[KeywordGrid::KeywordId].shown);
    EXPECT_EQ(GroupTable(false).columnCount(), 10);
    EXPECT_EQ(GroupTable(true).columnCount(), 11);
}

TEST(Table, CellsRowsAndRangeChecks) {
    KeywordGrid grid;
    const int row = grid.addRow({QStringLiteral("True"), QStringLiteral("grp")});
    EXPECT_EQ(grid.cell(KeywordGrid::AdgroupId, row), QStringLiteral("grp"));
    EXPECT_TRUE(grid.cell(KeywordGrid::Selected + 43, row).isEmpty());
    EXPECT_TRUE(grid.cell(44, row).isEmpty());
    EXPECT_FALSE(grid.setCell(0, 5, QStringLiteral("x")));
    EXPECT_FALSE(IsTicked(QString()));
    EXPECT_TRUE(IsTicked(grid.cell(KeywordGrid::Selected, row)));
    EXPECT_TRUE(grid.deleteRow(0));
    EXPECT_EQ(grid.rowCount(), 0);
}

TEST(Table, ModelMirrorsChangesMadeOnOtherThreads) {
    KeywordGrid grid;
    TableModel model(grid);
    std::thread worker([&] {
        auto hold = grid.hold();
        grid.clear();
        for (int i = 0; i < 50; ++i) grid.addRow({QString(), QString(), QString::number(i)});
        grid.setCell(KeywordGrid::Keyword, 10, QStringLiteral("키워드"));
        grid.deleteRow(0);
    });
    worker.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rowCount(), 49);
    EXPECT_EQ(model.data(model.index(9, KeywordGrid::Keyword), Qt::DisplayRole).toString(), QStringLiteral("키워드"));
    EXPECT_EQ(model.data(model.index(0, KeywordGrid::KeywordId), Qt::DisplayRole).toString(), QStringLiteral("1"));
    EXPECT_TRUE(model.setData(model.index(0, KeywordGrid::Selected), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(grid.cell(KeywordGrid::Selected, 0), QStringLiteral("True"));
    EXPECT_FALSE(model.setData(model.index(0, KeywordGrid::BidAmt), QStringLiteral("1"), Qt::EditRole));
    EXPECT_EQ(model.headerData(KeywordGrid::TargetRank, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("목표순위-필수"));
}

TEST(Table, RebuildIsSeenWholeByReaders) {
    KeywordGrid grid;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            auto hold = grid.hold();
            const int n = grid.rowCount();
            EXPECT_TRUE(n == 0 || n == 20) << n;
        }
    });
    for (int round = 0; round < 200; ++round) {
        auto hold = grid.hold();
        grid.clear();
        for (int i = 0; i < 20; ++i) grid.addRow();
    }
    done = true;
    reader.join();
}
