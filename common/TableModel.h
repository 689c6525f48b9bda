#pragma once
// Qt item model of a Table for the views. It keeps a mirror of the table that changes only on the
// model's own thread, so painting never waits for a loop thread that holds the table. A rebuild that
// keeps the rows (same count, same row keys) updates the changed cells in place, so an open editor,
// the selection and the scroll position survive it; any other rebuild resets the model. Changes from
// other threads wait in a queue that one posted call drains; a rebuild in the queue supersedes what came
// before it, so a model thread that falls behind applies only the latest rows. When several tables
// change at once (the three loops), their models catch up one per pass of the event loop, so the views'
// repaints do not pile up into one long stall of the thread.
#include "common/Table.h"

#include <QAbstractTableModel>
#include <deque>
#include <mutex>
#include <vector>

namespace velbrin {

class ModelPacer;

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
    friend class ModelPacer;
    void take(const TableChange& change);
    void drain();
    void apply(const TableChange& change);
    void rebuild(const std::vector<QStringList>& rows);
    bool sameRows(const std::vector<QStringList>& rows) const;
    Table& table_;
    std::vector<QStringList> mirror_;
    std::mutex pendingLock_;
    std::deque<TableChange> pending_;  // changes for the model's thread, in the table's order
    bool drainPosted_ = false;         // a drain is queued or running: new changes go behind
};

}  // namespace velbrin
