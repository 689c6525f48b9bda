#pragma once
// Table views of the window's tables: header captions, hidden columns, check-box and editable
// cells, the Device drop-down, masked secret cells.
#include "app/model/TForm3.h"

#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <utility>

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

// Text cells painted from texts laid out before: a loop's reload repaints a whole table several times a
// second, mostly with texts it showed before (bids, ranks, states), and laying every text out again holds
// the UI thread for a frame or more. Cells with a check box, a selection or the focus are the style's.
class PlainTextDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  protected:
    // The text the cell shows.
    virtual QString cellText(const QModelIndex& index) const;

  private:
    const QStaticText& laidOut(const QString& text, int width, const QFont& font) const;
    // By text and width, in two generations: a text is looked up in the newer one, then in the older one
    // (and moved to the newer); a full newer generation replaces the older one, so a reload of new
    // keywords frees a few thousand texts at a time, never all of them in one frame.
    mutable QHash<QString, QStaticText> laidOut_, laidOutBefore_;
};

// A keyword table's rank, bid and limit cells: "미노출" for rank 0 (with the checks of a keyword unshown
// while its bid rose, and " - 입찰가 보류" when its raise is held), a bid held at the row's limit marked,
// and limits that differ in another option file of the account marked " ※" with a tooltip naming them.
class KeywordCellDelegate : public PlainTextDelegate {
    Q_OBJECT
  public:
    using LimitsLookup = decltype(TableSlot::limitsElsewhere);
    // unshown: keywords unshown while their bid rose, whose rank cell says for how many checks.
    explicit KeywordCellDelegate(QObject* parent, const UnshownWatch* unshown = nullptr,
                                 LimitsLookup limits = {})
        : PlainTextDelegate(parent), unshown_(unshown), limits_(std::move(limits)) {}
    // The text the cell shows.
    static QString ShownText(const QModelIndex& index, const UnshownWatch* unshown = nullptr,
                             const LimitsLookup& limits = {});
    QString shown(const QModelIndex& index) const { return ShownText(index, unshown_, limits_); }
    // The tooltip of a max or min cell whose limits differ in another option file; empty otherwise.
    QString toolTip(const QModelIndex& index) const;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  protected:
    QString cellText(const QModelIndex& index) const override;
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

  private:
    const UnshownWatch* unshown_;
    LimitsLookup limits_;
};

// The account list's login kind as the user reads it: "1" Naver-ID login, "0" advertiser account.
QString LoginKindText(const QString& kind);

QTableView* MakeTableView(const TableSlot& slot, QWidget* parent);

}  // namespace velbrin
