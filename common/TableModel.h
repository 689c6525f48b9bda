#pragma once
// Qt item model of a Table for the views. It keeps a mirror of the table that changes only on the
// model's own thread, so painting never waits for a loop thread that holds the table. A rebuild that
// keeps the rows (same count, same row keys) updates the changed cells in place, so an open editor,
// the selection and the scroll position survive it; any other rebuild resets the model.
#include "common/Table.h"

#include <QAbstractTableModel>
#include <atomic>
#include <vector>

namespace velbrin {

class TableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit TableModel(Table& table, QObject* parent = nullptr);
    ~TableModel() override;

    Table& table() const { return table_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    void apply(const TableChange& change);
    void rebuild(const std::vector<QStringList>& rows);
    bool sameRows(const std::vector<QStringList>& rows) const;
    Table& table_;
    std::vector<QStringList> mirror_;
    std::atomic<int> queued_{0};  // changes posted to the model's thread and not yet applied
};

}  // namespace velbrin
