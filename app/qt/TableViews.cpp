#include "app/qt/TableViews.h"

#include "app/model/KeywordCells.h"
#include "app/qt/ViewFont.h"
#include "common/TableModel.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableView>

namespace velbrin {

QStringList DeviceDelegate::Choices() {
    return {QStringLiteral("PC/Mobile선택"), QStringLiteral("PC"), QStringLiteral("Mobile")};
}

QWidget* DeviceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                      const QModelIndex&) const {
    auto* combo = new QComboBox(parent);
    combo->addItems(Choices());
    // A pick is written at once, as the grid's own drop-down does.
    connect(combo, &QComboBox::activated, this, [this, combo] {
        auto* self = const_cast<DeviceDelegate*>(this);
        Q_EMIT self->commitData(combo);
        Q_EMIT self->closeEditor(combo);
    });
    return combo;
}

void DeviceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* combo = static_cast<QComboBox*>(editor);
    combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString()));
}

void DeviceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const {
    auto* combo = static_cast<QComboBox*>(editor);
    if (combo->currentIndex() < 0) return;  // nothing picked: the cell keeps its text (e.g. "MOBILE")
    model->setData(index, combo->currentText(), Qt::EditRole);
}

QString SecretDelegate::displayText(const QVariant& value, const QLocale&) const {
    return value.toString().isEmpty() ? QString() : QStringLiteral("********");
}

QString KeywordCellDelegate::ShownText(const QModelIndex& index) {
    const auto cell = [&index](int column) {
        return index.siblingAtColumn(column).data(Qt::EditRole).toString();
    };
    return ShownKeywordCell(index.column(), index.data(Qt::EditRole).toString(), cell(KeywordGrid::MaxBid),
                            cell(KeywordGrid::MinBid));
}

void KeywordCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = ShownText(index);
}

QTableView* MakeTableView(const TableSlot& slot, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setObjectName(slot.name);
    UseTextFont(view);
    view->setModel(new TableModel(*slot.table, view));
    const auto columns = slot.table->columns();
    for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
        const ColumnSpec& spec = columns[static_cast<size_t>(col)];
        view->setColumnHidden(col, !spec.shown);
        if (spec.kind == CellKind::DeviceChoice)
            view->setItemDelegateForColumn(col, new DeviceDelegate(view));
    }
    if (slot.table->columns().data() == KeywordGrid::Columns().data()) {  // a keyword table
        auto* cells = new KeywordCellDelegate(view);
        view->setItemDelegateForColumn(KeywordGrid::CurrentRank, cells);
        view->setItemDelegateForColumn(KeywordGrid::BidAmt, cells);
    }
    if (slot.secretColumn >= 0) view->setItemDelegateForColumn(slot.secretColumn, new SecretDelegate(view));
    if (slot.cellClick)
        QObject::connect(
            view, &QAbstractItemView::clicked, view,
            [click = slot.cellClick](const QModelIndex& index) { click(index.column(), index.row()); });
    view->horizontalHeader()->setFixedHeight(30);
    view->horizontalHeader()->setHighlightSections(false);
    view->verticalHeader()->setDefaultSectionSize(22);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::SelectedClicked);
    return view;
}

}  // namespace velbrin
