#pragma once
// A table of text cells shared by the UI thread and the loop threads.
// Every cell read/write and row add/delete/clear is atomic; a rebuild holds the table (hold()).
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace velbrin {

enum class CellKind { Text, Check, DeviceChoice };

struct ColumnSpec {
    const char* name;
    QString caption;
    bool shown;
    bool editable;
    CellKind kind = CellKind::Text;
};

// Rebuilt stands for everything done under one hold() that cleared the table: listeners see the rows
// the rebuild left, once, when the hold ends.
struct TableChange {
    enum Kind { Reset, RowAdded, RowDeleted, CellChanged, Rebuilt };
    Kind kind;
    int row = -1;
    int column = -1;
    QString text;                                          // CellChanged
    QStringList cells;                                     // RowAdded
    std::shared_ptr<const std::vector<QStringList>> rows;  // Rebuilt
};

class Table {
  public:
    // keyColumn names the column that identifies a row (-1: the whole row does).
    explicit Table(std::span<const ColumnSpec> columns, int keyColumn = -1);
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    std::span<const ColumnSpec> columns() const { return columns_; }
    int columnCount() const { return static_cast<int>(columns_.size()); }
    int keyColumn() const { return keyColumn_; }
    int rowCount() const;
    // Out-of-range reads give the empty text; out-of-range writes are ignored (false).
    QString cell(int column, int row) const;
    bool setCell(int column, int row, const QString& text);
    int addRow(const QStringList& cells = {});
    bool deleteRow(int row);
    void clear();
    std::vector<QStringList> rows() const;

    // Holds the table for a rebuild (clear, then add rows); the same thread may keep using it meanwhile.
    class Hold {
      public:
        explicit Hold(const Table& table);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

      private:
        const Table& table_;
    };
    [[nodiscard]] Hold hold() const { return Hold(*this); }

    // Called under the table's lock with every change, in the table's order; must only hand the change on.
    using Listener = std::function<void(const TableChange&)>;
    void setListener(Listener listener);

  private:
    void notify(const TableChange& change) const;
    void release() const;
    std::span<const ColumnSpec> columns_;
    int keyColumn_;
    mutable std::recursive_mutex lock_;
    std::vector<QStringList> rows_;
    Listener listener_;
    mutable int holds_ = 0;            // nested hold()s of the thread that has the lock
    mutable bool rebuilding_ = false;  // cleared under a hold: changes are told as one Rebuilt
};

// The 44-column keyword table used by every bid loop.
class KeywordGrid : public Table {
  public:
    enum Column : int {
        Selected = 0,
        AdgroupId,
        KeywordId,
        Keyword,
        BidAmt,
        TargetRank,
        CurrentRank,
        MaxBid,
        MinBid,
        Device,
        BidStep,
        LinkUrl,
        KeywordState,
        AdCount,
        Spare14,
        Spare15,
        Spare16,
        Spare17,
        Spare18,
        Spare19,
        CurrentBid,
        RankBid1,
        RankBid15 = RankBid1 + 14,
        Spare36,
        CampaignId,
        CampaignOnOff,
        GroupOnOff,
        Region,
        InspectStatus,
        Status,
        StatusReason,
        ColumnCount
    };
    static std::span<const ColumnSpec> Columns();
    KeywordGrid() : Table(Columns(), KeywordId) {}
};

// The ad-group lists: all groups (10 columns) and the bid-group list (11, with Note).
class GroupTable : public Table {
  public:
    enum Column : int {
        Selected = 0,
        AccountNo,
        IdNo,
        CampaignName,
        CampaignId,
        GroupName,
        AdgroupId,
        RowCookie,
        RowLoginToken,
        RowAccessTokenKey,
        Note,
        ColumnCount
    };
    static std::span<const ColumnSpec> Columns(bool withNote);
    explicit GroupTable(bool withNote) : Table(Columns(withNote), AdgroupId) {}
};

// "True" is the only ticked value; an empty cell is not ticked.
inline bool IsTicked(const QString& cell) {
    return cell == QLatin1String("True");
}

}  // namespace velbrin
