#pragma once
// Qt item model of a Table for the views. It keeps a mirror of the table that changes only on the
// model's own thread, so painting never waits for a loop thread that holds the table.
#include "common/Table.h"

#include <QAbstractTableModel>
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
    Table& table_;
    std::vector<QStringList> mirror_;
};

}  // namespace velbrin
