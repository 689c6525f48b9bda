#pragma once
// Table views of the window's tables: header captions, hidden columns, check-box and editable
// cells, the Device drop-down, masked secret cells.
#include "app/model/TForm3.h"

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

// A keyword table's rank and bid cells: "미노출" for rank 0, a bid held at the row's limit marked.
class KeywordCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The text the cell shows.
    static QString ShownText(const QModelIndex& index);

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

QTableView* MakeTableView(const TableSlot& slot, QWidget* parent);

}  // namespace velbrin
