#pragma once
// Table views of the window's tables: header captions, hidden columns, check-box and editable
// cells, the Device drop-down, masked secret cells.
#include "app/TForm3.h"

#include <QStyledItemDelegate>

class QTableView;

namespace velbrin {

// The Device cell's drop-down: "PC/Mobile선택", "PC", "Mobile".
class DeviceDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static QStringList Choices();
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// Shows a mask instead of the cell's text.
class SecretDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override;
};

QTableView* MakeTableView(const TableSlot& slot, QWidget* parent);

}  // namespace velbrin
