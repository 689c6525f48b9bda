#include "app/qt/MainWindow.h"

#include "app/qt/ControlWidgets.h"
#include "app/qt/DesktopAlerts.h"
#include "app/qt/FlowLayout.h"
#include "app/qt/TableViews.h"
#include "app/qt/ViewFont.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace velbrin {

namespace {

constexpr int kPages = 6;
constexpr int kRowsPerColumn = 5;  // controls of a group box fill columns of five

// Rows of one column in a group box: the BZ settings lie in columns of three, so they fit under the
// favorites' first row.
int RowsPerColumn(const Control& box) {
    return box.name() == QLatin1String("Box_BZ") ? 3 : kRowsPerColumn;
}

// The favorites page's top panel: its controls in a first row and the BZ settings in a second. The
// model's two heights choose the rows: the compact one shows the first row, the taller one both. The
// panel is as high as the rows it shows, so no part of a control is cut off and it never scrolls.
class FavoritesPanel : public QFrame {
  public:
    explicit FavoritesPanel(QWidget* parent) : QFrame(parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(2, 2, 2, 2);
        column->setSpacing(4);
        for (size_t i = 0; i < rows_.size(); ++i) {
            holders_[i] = new QWidget(this);
            rows_[i] = new QHBoxLayout(holders_[i]);
            rows_[i]->setContentsMargins(0, 0, 0, 0);
            column->addWidget(holders_[i]);
        }
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QHBoxLayout* row(int index) const { return rows_[static_cast<size_t>(index)]; }
    void finish() {
        for (QHBoxLayout* row : rows_) row->addStretch(1);
    }
    void showModelHeight(int modelHeight) {
        holders_[1]->setVisible(modelHeight > TForm3::FavoritesPanelCompactHeight);
    }

  private:
    std::array<QHBoxLayout*, 2> rows_{};
    std::array<QWidget*, 2> holders_{};
};

QPlainTextEdit* MakeLogView(LogView& log, const QString& name, QWidget* parent) {
    auto* text = new QPlainTextEdit(parent);
    text->setObjectName(name);
    text->setReadOnly(true);
    UseTextFont(text);
    text->setPlainText(log.text());
    // The view follows new lines unless the user scrolled up to read; a change of its height (a panel
    // opened above it) does not stop it following.
    QScrollBar* bar = text->verticalScrollBar();
    auto following = std::make_shared<bool>(true);
    auto adjusting = std::make_shared<bool>(false);
    QObject::connect(bar, &QScrollBar::rangeChanged, text, [bar, following, adjusting](int, int max) {
        if (!*following) return;
        *adjusting = true;
        bar->setValue(max);
        *adjusting = false;
    });
    QObject::connect(bar, &QScrollBar::valueChanged, text, [bar, following, adjusting](int value) {
        if (!*adjusting) *following = value >= bar->maximum();
    });
    QObject::connect(&log, &LogView::lineAppended, text, &QPlainTextEdit::appendPlainText);
    QObject::connect(&log, &LogView::cleared, text, &QPlainTextEdit::clear);
    return text;
}

// Keeps a tab widget's tab captions and current tab in step with a model whose items are the captions.
void BindTabs(Control& tabs, QTabWidget* widget) {
    QObject::connect(widget, &QTabWidget::currentChanged, &tabs,
                     [&tabs](int index) { tabs.setSelected(index); });
    BindState(tabs, widget, [widget](const ControlState& s) {
        for (int i = 0; i < widget->count() && i < s.items.size(); ++i)
            if (widget->tabText(i) != s.items[i]) widget->setTabText(i, s.items[i]);
        if (s.selected >= 0 && s.selected < widget->count() && widget->currentIndex() != s.selected)
            widget->setCurrentIndex(s.selected);
    });
}

}  // namespace

MainWindow::MainWindow(TForm3& form, QWidget* parent) : QMainWindow(parent), form_(form), host_(this) {
    form_.setHost(&host_);
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(MakeLeafWidget(form_.NewsPanel, central));

    auto* pages = new QTabWidget(central);
    pages->setObjectName(form_.NxPageControl1.name());
    for (int page = 0; page < kPages; ++page) pages->addTab(BuildPage(page), QString());
    BindTabs(form_.NxPageControl1, pages);
    for (Control* sheet : form_.Controls()) {
        if (sheet->kind() != ControlKind::Page) continue;
        const int index = sheet->page();
        QObject::connect(sheet, &Control::changed, pages,
                         [pages, sheet, index] { pages->setTabText(index, sheet->text()); });
        pages->setTabText(index, sheet->text());
    }
    layout->addWidget(pages, 1);
    setCentralWidget(central);

    connect(&form_.Caption, &Control::changed, this, [this] { setWindowTitle(form_.WindowTitle()); });
    // The title names a copy's account once the list is filtered (it is refilled when shown).
    connect(&form_.ID_ComboBox, &Control::changed, this, [this] { setWindowTitle(form_.WindowTitle()); });
    setWindowTitle(form_.WindowTitle());
    resize(1400, 900);
    if (QScreen* s = screen()) {
        const QRect free = s->availableGeometry();
        QPoint at = free.center() - rect().center();
        // A copy for one account opens down and to the right of the main window, each copy its own step,
        // so it never lies exactly over another.
        if (const int copy = form_.Options().AccountInstanceIndex; copy > 0) {
            constexpr int kCopyStep = 48;
            at += QPoint(kCopyStep, kCopyStep) * (1 + (copy - 1) % 8);
            at.setX(std::max(free.left(), std::min(at.x(), free.right() - 200)));
            at.setY(std::max(free.top(), std::min(at.y(), free.bottom() - 200)));
        }
        move(at);
    }
}

MainWindow::~MainWindow() {
    form_.setHost(nullptr);
}

bool MainWindow::HasChildren(const Control& control) const {
    for (const Control* c : form_.Controls())
        if (c->box() == control.name()) return true;
    return false;
}

QWidget* MainWindow::BuildPage(int page) {
    auto* widget = new QWidget;
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* top = new QWidget(widget);
    auto* flow = new FlowLayout(top);
    layout->addWidget(top);
    for (Control* c : form_.Controls()) {
        if (c->page() != page || !c->box().isEmpty()) continue;
        if (c->kind() == ControlKind::Page || c->kind() == ControlKind::BrowserHost ||
            c == &form_.NxPageControl2)
            continue;  // the pages themselves, and what the lower part holds
        if (c->kind() == ControlKind::Panel && HasChildren(*c))
            layout->addWidget(BuildControl(*c, widget));  // a bar across the page
        else
            flow->addWidget(BuildControl(*c, top));
    }
    layout->addWidget(BuildTables(page, widget), 1);
    return widget;
}

QWidget* MainWindow::BuildControl(Control& control, QWidget* parent) {
    if (control.kind() == ControlKind::Tabs) {
        auto* tabs = new QTabWidget(parent);
        tabs->setObjectName(control.name());
        BindState(control, tabs);
        return tabs;
    }
    if (control.kind() == ControlKind::GroupBox || control.kind() == ControlKind::Line ||
        HasChildren(control))
        return BuildContainer(control, parent);
    return MakeLeafWidget(control, parent);
}

QWidget* MainWindow::BuildContainer(Control& container, QWidget* parent) {
    std::vector<Control*> children;
    for (Control* c : form_.Controls())
        if (c->box() == container.name()) children.push_back(c);

    if (container.kind() == ControlKind::GroupBox) {
        auto* box = new QGroupBox(parent);
        box->setObjectName(container.name());
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(4, 2, 4, 2);
        grid->setSpacing(2);
        grid->setHorizontalSpacing(14);  // a box's unit stays apart from the next column's label
        // Controls fill columns top to bottom; a group box inside takes a column of its own.
        const int rows = RowsPerColumn(container);
        int place = 0;
        for (Control* child : children) {
            if (child->kind() == ControlKind::GroupBox) {
                const int column = (place + rows - 1) / rows;
                grid->addWidget(BuildControl(*child, box), 0, column, rows, 1, Qt::AlignTop);
                place = (column + 1) * rows;
                continue;
            }
            grid->addWidget(BuildControl(*child, box), place % rows, place / rows);
            ++place;
        }
        BindState(container, box, [box](const ControlState& s) { box->setTitle(s.text); });
        return box;
    }

    if (container.kind() == ControlKind::Line) {
        // The line's text with its boxes placed in the gaps.
        auto* line = new QWidget(parent);
        line->setObjectName(container.name());
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        if (!container.label().isEmpty()) row->addWidget(new QLabel(container.label(), line));
        const QStringList pieces = SplitAtGaps(container.text());
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (!pieces[i].isEmpty()) row->addWidget(new QLabel(pieces[i], line));
            if (i < static_cast<qsizetype>(children.size()))
                row->addWidget(BuildControl(*children[static_cast<size_t>(i)], line));
        }
        row->addStretch(1);
        BindState(container, line);
        return line;
    }

    if (container.name() == QLatin1String("FavoritesTopPanel")) {
        auto* panel = new FavoritesPanel(parent);
        panel->setObjectName(container.name());
        for (Control* child : children) {
            const int row = child->name() == QLatin1String("Box_BZ") ? 1 : 0;
            panel->row(row)->addWidget(BuildControl(*child, panel), 0, Qt::AlignTop);
        }
        panel->finish();
        BindState(container, panel, [panel](const ControlState& s) { panel->showModelHeight(s.height); });
        return panel;
    }

    // A panel holding controls in one row.
    auto* frame = new QFrame;
    frame->setObjectName(container.name());
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(2, 2, 2, 2);
    bool filled = false;
    for (Control* child : children) {
        QWidget* w = BuildControl(*child, frame);
        filled = filled || child->has(FillsRow);
        row->addWidget(w, child->has(FillsRow) ? 1 : 0, Qt::AlignTop);
    }
    if (!filled) row->addStretch(1);
    frame->setParent(parent);
    BindState(container, frame);
    return frame;
}

QWidget* MainWindow::BuildTables(int page, QWidget* parent) {
    auto* splitter = new QSplitter(Qt::Vertical, parent);
    if (page == 0) {
        auto* host = new QFrame(splitter);
        host->setObjectName(form_.CEFWindowParent1.name());
        host->setFrameShape(QFrame::StyledPanel);
        host->setMinimumHeight(300);
        BindState(form_.CEFWindowParent1, host);
        browserHost_ = host;
        splitter->addWidget(host);
    }
    QSplitter* headed = nullptr;  // lists with a heading stand side by side
    for (const TableSlot& slot : form_.Tables()) {
        if (slot.page != page || slot.tab >= 0) continue;
        if (slot.heading.isEmpty()) {
            splitter->addWidget(MakeTableView(slot, splitter));
            continue;
        }
        if (!headed) {
            headed = new QSplitter(Qt::Horizontal, splitter);
            splitter->addWidget(headed);
        }
        auto* box = new QWidget(headed);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new QLabel(slot.heading, box));
        column->addWidget(MakeTableView(slot, box), 1);
        headed->addWidget(box);
    }
    if (page == 4) {
        auto* tabs = new QTabWidget(splitter);
        tabs->setObjectName(form_.NxPageControl2.name());
        for (const TableSlot& slot : form_.Tables())
            if (slot.tab >= 0) tabs->addTab(MakeTableView(slot, tabs), QString());
        BindTabs(form_.NxPageControl2, tabs);
        splitter->addWidget(tabs);
    }
    if (const TForm3::LogViewPlace* place = form_.PageLogPlace(page))
        splitter->addWidget(MakeLogView(form_.*place->view, QString::fromLatin1(place->name), splitter));
    return splitter;
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    form_.RunHandler([this] { form_.FormShow(); });
    const bool onDisplay = QGuiApplication::platformName() != QLatin1String("offscreen");
    if (onDisplay && !form_.Options().headless) desktopAlerts_ = new DesktopAlerts(form_, this);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    bool mayClose = false;
    form_.RunHandler([this, &mayClose] { mayClose = form_.FormCloseQuery(); });
    event->setAccepted(mayClose);
}

}  // namespace velbrin
