/*
 * Tests of Table, its KeywordGrid and GroupTable layouts, and TableModel, which mirrors a table
 * for Qt views. Changes made inside hold(), which may be nested, reach a listener one by one, or
 * as a single Rebuilt change when the table was cleared within the outermost hold. TableModel
 * picks up changes made on other threads once this thread's events run. After a rebuild that keeps
 * every row's key in order, it signals blocks of changed cells; otherwise it resets. A few cases
 * cover editing: which cells accept edits and what happens to an edit made after a rebuild that
 * the model has not yet seen.
 */
#include "common/Table.h"
#include "common/TableModel.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <set>
#include <thread>

using namespace velbrin;

TEST(Table, LayoutOfKeywordAndGroupTables) {
    KeywordGrid grid;
    EXPECT_EQ(grid.columnCount(), 44);
    EXPECT_STREQ(grid.columns()[KeywordGrid::StatusReason].name, "StatusReason");
    // Rank columns are captioned from 1, so the seventh, RankBid1 + 6, shows "7". RankBid15 sits
    // at index 35 of the 44 columns.
    EXPECT_EQ(grid.columns()[KeywordGrid::RankBid1 + 6].caption, QStringLiteral("7"));
    EXPECT_EQ(KeywordGrid::RankBid15, 35);
    EXPECT_FALSE(grid.columns()[KeywordGrid::KeywordId].shown);
    EXPECT_EQ(GroupTable(false).columnCount(), 10);
    // GroupTable(true) has one column more than GroupTable(false).
    EXPECT_EQ(GroupTable(true).columnCount(), 11);
}

TEST(Table, CellsRowsAndRangeChecks) {
    KeywordGrid grid;
    // The two given values fill the first columns, Selected and AdgroupId. The rest of the row
    // stays empty, up to the last column, Selected + 43.
    const int row = grid.addRow({QStringLiteral("True"), QStringLiteral("grp")});
    EXPECT_EQ(grid.cell(KeywordGrid::AdgroupId, row), QStringLiteral("grp"));
    EXPECT_TRUE(grid.cell(KeywordGrid::Selected + 43, row).isEmpty());
    // Column 44 is out of range, and reading it gives an empty string. Writing to the missing row
    // 5 returns false.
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
        // The worker fills 50 rows, i from 0 to 49, with i in the third column. Deleting row 0
        // shifts every row up, so the keyword set on row 10 ends in row 9, and row 0 shows "1".
        for (int i = 0; i < 50; ++i) grid.addRow({QString(), QString(), QString::number(i)});
        grid.setCell(KeywordGrid::Keyword, 10, QStringLiteral("키워드"));
        grid.deleteRow(0);
    });
    worker.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rowCount(), 49);
    EXPECT_EQ(model.data(model.index(9, KeywordGrid::Keyword), Qt::DisplayRole).toString(),
              QStringLiteral("키워드"));
    EXPECT_EQ(model.data(model.index(0, KeywordGrid::KeywordId), Qt::DisplayRole).toString(),
              QStringLiteral("1"));
    // Ticking the check box stores "True" in the table, while BidAmt refuses edits made through
    // the model.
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
            // Each round clears and refills under one hold, and the reader also holds while it
            // counts. So the reader sees 0 or 20 rows, never a part-filled table.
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

namespace {

// A keyword row with its id and bid.
QStringList KeywordRow(const QString& id, int bid) {
    // The row has every column, with all cells empty except the id and the bid.
    QStringList row(KeywordGrid::ColumnCount);
    row[KeywordGrid::KeywordId] = id;
    row[KeywordGrid::BidAmt] = QString::number(bid);
    return row;
}

// Clears and refills the table under one hold on a worker thread, then joins it. A model sees the
// result only once this thread's events run.
void RebuildOnWorker(Table& table, const std::vector<QStringList>& rows) {
    std::thread worker([&] {
        auto hold = table.hold();
        table.clear();
        for (const QStringList& row : rows) table.addRow(row);
    });
    worker.join();
}

// What a model told its views.
struct Signals {
    int resets = 0;
    int inserts = 0;
    std::vector<std::pair<QModelIndex, QModelIndex>> changed;
    explicit Signals(TableModel& model) {
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ++resets; });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this] { ++inserts; });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b) { changed.emplace_back(a, b); });
    }
};

}  // namespace

TEST(Table, HoldThatClearedToldAsOneRebuildWhenTheOutermostHoldEnds) {
    GroupTable table(false);
    std::vector<TableChange> seen;
    table.setListener([&](const TableChange& change) { seen.push_back(change); });
    {
        auto outer = table.hold();
        {
            auto inner = table.hold();
            table.clear();
            // Inside the holds the rows become [False, empty]. Setting row 1 to True and deleting
            // row 0 leaves the one row [True], which the Rebuilt change reports.
            table.addRow({QStringLiteral("False")});
            table.addRow();
        }
        table.setCell(GroupTable::Selected, 1, QStringLiteral("True"));
        table.deleteRow(0);
        EXPECT_TRUE(seen.empty());
    }
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].kind, TableChange::Rebuilt);
    ASSERT_EQ(seen[0].rows->size(), 1u);
    EXPECT_EQ(seen[0].rows->front()[GroupTable::Selected], QStringLiteral("True"));

    // Without a clear a hold tells each change; a clear outside a hold is a reset.
    seen.clear();
    {
        auto hold = table.hold();
        table.addRow();
        table.setCell(GroupTable::Note - 1, 1, QStringLiteral("x"));
    }
    // This clear is outside any hold, so it is told as a Reset and not as a rebuild.
    table.clear();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, TableChange::RowAdded);
    EXPECT_EQ(seen[1].kind, TableChange::CellChanged);
    EXPECT_EQ(seen[2].kind, TableChange::Reset);
    table.setListener(nullptr);
}

TEST(Table, ModelUpdatesCellsInPlaceOnlyWhenARebuildKeepsTheRows) {
    const QString a = QStringLiteral("nkw-a"), b = QStringLiteral("nkw-b"), c = QStringLiteral("nkw-c");
    struct Case {
        const char* name;
        std::vector<QStringList> after;
        int resets;
        std::vector<std::pair<int, int>> changed;  // rows and columns, one cell each
    };
    // Rows that keep the same keywords in the same order are updated in place, with one
    // dataChanged per differing cell. A new order, a replaced keyword, an extra row or no rows at
    // all each give one reset, and no case inserts rows.
    const std::vector<Case> cases = {
        {"same keywords, one new bid", {KeywordRow(a, 70), KeywordRow(b, 90)}, 0, {{1, KeywordGrid::BidAmt}}},
        {"same keywords, same cells", {KeywordRow(a, 70), KeywordRow(b, 80)}, 0, {}},
        {"same keywords, other order", {KeywordRow(b, 80), KeywordRow(a, 70)}, 1, {}},
        {"a keyword replaced", {KeywordRow(a, 70), KeywordRow(c, 80)}, 1, {}},
        {"a keyword more", {KeywordRow(a, 70), KeywordRow(b, 80), KeywordRow(c, 80)}, 1, {}},
        {"no keywords", {}, 1, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        KeywordGrid grid;
        grid.addRow(KeywordRow(a, 70));
        grid.addRow(KeywordRow(b, 80));
        TableModel model(grid);
        Signals seen(model);
        RebuildOnWorker(grid, t.after);
        QCoreApplication::processEvents();
        EXPECT_EQ(seen.resets, t.resets);
        EXPECT_EQ(seen.inserts, 0);
        ASSERT_EQ(seen.changed.size(), t.changed.size());
        for (size_t i = 0; i < t.changed.size(); ++i) {
            EXPECT_EQ(seen.changed[i].first, model.index(t.changed[i].first, t.changed[i].second));
            EXPECT_EQ(seen.changed[i].second, seen.changed[i].first);
        }
        ASSERT_EQ(model.rowCount(), static_cast<int>(t.after.size()));
        for (int row = 0; row < model.rowCount(); ++row)
            for (int col : {int(KeywordGrid::KeywordId), int(KeywordGrid::BidAmt)})
                EXPECT_EQ(model.data(model.index(row, col), Qt::DisplayRole).toString(),
                          t.after[static_cast<size_t>(row)][col]);
    }
}

TEST(Table, ModelSignalsBlocksOfChangedCellsThatNeverCoverAnUnchangedOne) {
    // Columns each row's reload changes; TargetRank, between BidAmt and CurrentRank, changes on row 2 only.
    const std::vector<std::vector<int>> changes = {
        {KeywordGrid::BidAmt, KeywordGrid::CurrentRank},
        {KeywordGrid::BidAmt, KeywordGrid::CurrentRank},
        {KeywordGrid::BidAmt, KeywordGrid::TargetRank, KeywordGrid::CurrentRank},
        {},
        {KeywordGrid::BidAmt},
        {KeywordGrid::BidAmt},
    };
    KeywordGrid grid;
    std::vector<QStringList> after;
    std::set<std::pair<int, int>> changed;
    for (size_t r = 0; r < changes.size(); ++r) {
        const QStringList row = KeywordRow(QStringLiteral("nkw-%1").arg(r), 70);
        grid.addRow(row);
        after.push_back(row);
        for (int col : changes[r]) {
            after.back()[col] = QStringLiteral("new");
            changed.emplace(static_cast<int>(r), col);
        }
    }
    TableModel model(grid);
    Signals seen(model);
    RebuildOnWorker(grid, after);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.resets, 0);
    // A multiset counts a cell once for each block that covers it, so matching the set of changed
    // cells shows that each changed cell is covered exactly once and that no unchanged cell is
    // covered.
    std::multiset<std::pair<int, int>> covered;
    for (const auto& [from, to] : seen.changed)
        for (int r = from.row(); r <= to.row(); ++r)
            for (int c = from.column(); c <= to.column(); ++c) covered.emplace(r, c);
    EXPECT_EQ(covered, (std::multiset<std::pair<int, int>>(changed.begin(), changed.end())));
    // Rows 0-1 BidAmt, rows 0-1 CurrentRank, row 2 BidAmt to CurrentRank, rows 4-5 BidAmt.
    EXPECT_EQ(seen.changed.size(), 4u);
}

TEST(Table, TablesWithoutKeyKeepTheirRowsOnlyWhenWhollyEqual) {
    // Neither column is marked as a key, so after a rebuild rows are kept only when every cell is
    // equal.
    static const ColumnSpec columns[] = {{"Name", QStringLiteral("name"), true, true},
                                         {"Value", QStringLiteral("value"), true, true}};
    Table table(columns);
    table.addRow({QStringLiteral("a"), QStringLiteral("1")});
    TableModel model(table);
    Signals seen(model);
    RebuildOnWorker(table, {{QStringLiteral("a"), QStringLiteral("1")}});
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.resets, 0);
    EXPECT_TRUE(seen.changed.empty());
    // One changed value in a table without a key gives a reset and not a cell update.
    RebuildOnWorker(table, {{QStringLiteral("a"), QStringLiteral("2")}});
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.resets, 1);
}

TEST(Table, EditOnTheModelThreadAfterAQueuedRebuildIsKept) {
    KeywordGrid grid;
    grid.addRow(KeywordRow(QStringLiteral("nkw-a"), 70));
    TableModel model(grid);
    // The loop puts another keyword first; the user's edit of row 1 lands before the view has seen that.
    RebuildOnWorker(grid, {KeywordRow(QStringLiteral("nkw-b"), 80), KeywordRow(QStringLiteral("nkw-a"), 70)});
    // The edit is made on this thread before the rebuild has reached the model. It goes to row 1
    // of the rebuilt rows, which now holds nkw-a, and it is still shown after the queued rebuild
    // is applied.
    EXPECT_TRUE(grid.setCell(KeywordGrid::TargetRank, 1, QStringLiteral("3")));
    QCoreApplication::processEvents();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(1, KeywordGrid::TargetRank), Qt::DisplayRole).toString(),
              QStringLiteral("3"));
}
