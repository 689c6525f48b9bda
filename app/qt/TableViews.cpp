/*
 * Builds the views of the window's tables. Each view gets a model chosen by its column list (the
 * keyword grid, the account list or a plain table). It also gets a delegate that paints cells as
 * cached, elided plain text, plus column delegates for device choices, secrets and keyword cells.
 * The keyword delegate works out each cell's shown text from the row's other cells, the unshown
 * watch, the hold list and a lookup of limits in another option file. Account views widen their id
 * column again after every change to the list.
 */
#include "app/qt/TableViews.h"

#include "app/model/KeywordCells.h"
#include "app/qt/ViewFont.h"
#include "bidding/UnshownHold.h"
#include "common/TableModel.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QTableView>
#include <QToolTip>
#include <utility>

namespace velbrin {

namespace {

// A keyword table: the tick column's header says what a tick does.
class KeywordTableModel : public TableModel {
  public:
    using TableModel::TableModel;
    // Only the Selected column's horizontal header is replaced, for its display text and tooltip;
    // every other section and role comes from the base model.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && section == KeywordGrid::Selected) {
            if (role == Qt::DisplayRole) return kTickCaption;
            if (role == Qt::ToolTipRole) return kTickToolTip;
        }
        return TableModel::headerData(section, orientation, role);
    }
};

// The account list: the tick as a check box, the login kind in words, every cell's whole text as its
// tooltip. The cells keep their stored texts.
class AccountTableModel : public TableModel {
  public:
    using TableModel::TableModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        // The raw stored text is read once through EditRole, so every branch below works from the
        // stored cell rather than a display form.
        const QString text = TableModel::data(index, Qt::EditRole).toString();
        if (index.column() == AccountTable::AccountChecked) {
            // The tick column gives only a check state and, for editing, the raw text, so no text
            // is drawn beside the box; "true" in any case ticks it, and anything else, empty
            // included, leaves it unticked.
            if (role == Qt::CheckStateRole)
                return text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0 ? Qt::Checked
                                                                                     : Qt::Unchecked;
            return role == Qt::EditRole ? QVariant(text) : QVariant();
        }
        if (index.column() == AccountTable::LoginKind && role == Qt::DisplayRole) return LoginKindText(text);
        if (role == Qt::ToolTipRole && index.column() == AccountTable::AccountId) return text;
        return TableModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = TableModel::flags(index);
        if (index.column() == AccountTable::AccountChecked) f &= ~Qt::ItemIsEditable;  // shown, not typed
        return f;
    }
};

}  // namespace

// The kind is trimmed only for comparison: " 1 " shows the Naver id text, while an unknown kind
// such as "2" is returned as stored, untrimmed.
QString LoginKindText(const QString& kind) {
    const QString k = kind.trimmed();
    if (k == QLatin1String("1")) return QStringLiteral("네이버 아이디 로그인");
    if (k == QLatin1String("0")) return QStringLiteral("광고주 계정 로그인");
    return kind;
}

// The first entry is a prompt; setEditorData matches stored texts against these exact strings.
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
    // findText matches exactly and case-sensitively, so a stored "MOBILE" gives -1 and the combo
    // starts with nothing picked.
    combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString()));
}

void DeviceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const {
    auto* combo = static_cast<QComboBox*>(editor);
    if (combo->currentIndex() < 0) return;  // nothing picked: the cell keeps its text (e.g. "MOBILE")
    model->setData(index, combo->currentText(), Qt::EditRole);
}

QString SecretDelegate::displayText(const QVariant& value, const QLocale&) const {
    // Any non-empty value shows the same eight stars whatever its length; an empty value stays
    // blank.
    return value.toString().isEmpty() ? QString() : QStringLiteral("********");
}

void PlainTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // Selected or focused cells and cells with a check state take the standard painting, which
    // draws the highlight, focus frame and check box; only plain cells take the cached path below.
    if ((option.state & (QStyle::State_Selected | QStyle::State_HasFocus)) ||
        index.data(Qt::CheckStateRole).isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QString text = cellText(index);
    // An empty cell draws nothing on this path.
    if (text.isEmpty()) return;
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The text is inset on both sides by the style's focus-frame margin plus one pixel.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = option.rect.adjusted(margin, 0, -margin, 0);
    // The returned reference points into the cache and is used before any further lookup can
    // change it.
    const QStaticText& shown = laidOut(text, area.width(), option.font);
    const QPalette::ColorGroup group =
        option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    painter->save();
    painter->setClipRect(area);
    painter->setFont(option.font);
    painter->setPen(option.palette.color(group, QPalette::Text));
    // Centred vertically: in a 22 px row, 16 px high text starts 3 px below the cell's top.
    painter->drawStaticText(QPointF(area.left(), area.top() + (area.height() - shown.size().height()) / 2),
                            shown);
    painter->restore();
}

QString PlainTextDelegate::cellText(const QModelIndex& index) const {
    return index.data(Qt::DisplayRole).toString();
}

// Keeps a cache in two generations. When the current one reaches 4096 entries it becomes the
// previous one and a new empty one begins. A hit in the previous generation is copied forward, so
// texts still on screen survive a turnover, while the rest are dropped with the old generation.
const QStaticText& PlainTextDelegate::laidOut(const QString& text, int width, const QFont& font) const {
    constexpr qsizetype kGeneration = 4096;  // a few screens of cells
    // The unit separator keeps width and text apart, so width 12 with "3x" and width 123 with "x"
    // get different keys.
    const QString key = QString::number(width) + QLatin1Char('\x1f') + text;
    auto found = laidOut_.constFind(key);
    if (found != laidOut_.cend()) return *found;
    if (laidOut_.size() >= kGeneration) laidOutBefore_ = std::exchange(laidOut_, {});
    if (auto before = laidOutBefore_.constFind(key); before != laidOutBefore_.cend())
        return *laidOut_.insert(key, *before);
    QStaticText shown(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    shown.setTextFormat(Qt::PlainText);
    // Preparing lays the glyphs out once for this font, so each later paint only draws them.
    shown.prepare(QTransform(), font);
    return *laidOut_.insert(key, shown);
}

namespace {

// The row's keyword's limits in another option file, for a max or min cell.
std::optional<LimitsElsewhere> OtherLimitsOf(const QModelIndex& index,
                                             const KeywordCellDelegate::LimitsLookup& limits) {
    // Only a given lookup and a max or min cell qualify. The lookup receives the keyword id, the
    // adgroup id and the row's own max and min texts, and may still return nothing.
    if (!limits || (index.column() != KeywordGrid::MaxBid && index.column() != KeywordGrid::MinBid))
        return std::nullopt;
    const auto cell = [&index](int column) {
        return index.siblingAtColumn(column).data(Qt::EditRole).toString();
    };
    return limits(cell(KeywordGrid::KeywordId), cell(KeywordGrid::AdgroupId), cell(KeywordGrid::MaxBid),
                  cell(KeywordGrid::MinBid));
}

}  // namespace

QString KeywordCellDelegate::ShownText(const QModelIndex& index, const UnshownWatch* unshown,
                                       const LimitsLookup& limits) {
    const auto cell = [&index](int column) {
        return index.siblingAtColumn(column).data(Qt::EditRole).toString();
    };
    const QString text = index.data(Qt::EditRole).toString();
    // A stored rank of "0" (ignoring spaces) means not shown: the unshown streak's mark if the
    // watch has one for the keyword, else kRankNotShown, plus kUnshownHeldMark while UnshownHold
    // holds the keyword.
    if (index.column() == KeywordGrid::CurrentRank && text.trimmed() == QLatin1String("0")) {
        const QString keywordId = cell(KeywordGrid::KeywordId);
        const auto streak = unshown ? unshown->marked(keywordId) : std::nullopt;
        const QString shown = streak ? UnshownMark(*streak) : kRankNotShown;
        return UnshownHold::instance().held(keywordId) ? shown + kUnshownHeldMark : shown;
    }
    // Each limit cell is marked where the other file's limit differs; both tell the other file's limits.
    if (const auto other = OtherLimitsOf(index, limits))
        return (index.column() == KeywordGrid::MaxBid ? other->maxBid : other->minBid) == text.trimmed()
                   ? text
                   : text + kLimitsElsewhereMark;
    // Every other case, BidAmt and ranks other than zero included, is formatted by
    // ShownKeywordCell using the row's max and min.
    return ShownKeywordCell(index.column(), text, cell(KeywordGrid::MaxBid), cell(KeywordGrid::MinBid));
}

QString KeywordCellDelegate::toolTip(const QModelIndex& index) const {
    const auto other = OtherLimitsOf(index, limits_);
    // Empty unless the cell has limits elsewhere; helpEvent treats an empty tip as none.
    return other ? LimitsElsewhereText(*other) : QString();
}

bool KeywordCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event && event->type() == QEvent::ToolTip) {
        const QString tip = toolTip(index);
        // Returning true consumes the event; without a tip the base handling runs, so the model's
        // own tooltip can still appear.
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view);
            return true;
        }
    }
    return PlainTextDelegate::helpEvent(event, view, option, index);
}

QString KeywordCellDelegate::cellText(const QModelIndex& index) const {
    // cellText and initStyleOption both use ShownText, so the cached path and the standard one
    // (selected cells) show the same text.
    return ShownText(index, unshown_, limits_);
}

void KeywordCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = ShownText(index, unshown_, limits_);
}

QTableView* MakeTableView(const TableSlot& slot, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setObjectName(slot.name);
    UseTextFont(view);
    // The model is chosen by the identity of the column array's storage, not its contents: only a
    // table using that very array counts as the keyword grid or the account list.
    const bool keywords = slot.table->columns().data() == KeywordGrid::Columns().data();
    const bool accounts = slot.table->columns().data() == AccountTable::Columns().data();
    if (keywords)
        view->setModel(new KeywordTableModel(*slot.table, view));
    else if (accounts)
        view->setModel(new AccountTableModel(*slot.table, view));
    else
        view->setModel(new TableModel(*slot.table, view));
    // The view-wide delegate; the column delegates set below take precedence in their columns.
    view->setItemDelegate(new PlainTextDelegate(view));
    const auto columns = slot.table->columns();
    for (int col = 0; col < static_cast<int>(columns.size()); ++col) {
        const ColumnSpec& spec = columns[static_cast<size_t>(col)];
        view->setColumnHidden(col, !spec.shown);
        if (spec.kind == CellKind::DeviceChoice)
            view->setItemDelegateForColumn(col, new DeviceDelegate(view));
    }
    if (keywords) {
        // One delegate, owned by the view, serves all four columns.
        auto* cells = new KeywordCellDelegate(view, slot.unshown, slot.limitsElsewhere);
        for (int column :
             {KeywordGrid::CurrentRank, KeywordGrid::BidAmt, KeywordGrid::MaxBid, KeywordGrid::MinBid})
            view->setItemDelegateForColumn(column, cells);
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
    // Editing starts on a double click, the edit key, or a click on a cell already selected.
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::SelectedClicked);
    if (accounts) {
        // Ids are read whole: the id column takes the width its longest id needs, again whenever the
        // list changes (a header does not follow its rows by itself).
        const auto fit = [view] { view->resizeColumnToContents(AccountTable::AccountId); };
        QAbstractItemModel* model = view->model();
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            QObject::connect(model, signal, view, fit, Qt::QueuedConnection);
        QObject::connect(model, &QAbstractItemModel::modelReset, view, fit, Qt::QueuedConnection);
        QObject::connect(model, &QAbstractItemModel::dataChanged, view, fit, Qt::QueuedConnection);
        view->horizontalHeader()->setStretchLastSection(true);
        // Fits the rows already present when the view is built.
        fit();
    }
    return view;
}

}  // namespace velbrin
