/*
 * Builds Qt widgets for control models and keeps the two in step in both directions. Each Make*
 * function creates one widget, forwards the user's actions to the Control (click, setText,
 * userSetChecked, userSelect, step) and, through BindState, repaints the widget from
 * control.snapshot() on every changed signal. MakeLeafWidget is the entry point: it picks the
 * widget by ControlKind and wraps edits, buttons and combo boxes in a labelled row when the
 * control has a label. Widgets that write back to the model compare before writing, so a model
 * update does not reset text or state the widget already shows.
 */
#include "app/qt/ControlWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QToolButton>

namespace velbrin {

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Fires on release, not press, and only for the left button; the base handler runs first.
    if (event->button() == Qt::LeftButton) Q_EMIT clicked();
}

// The sync lambda holds the control by reference, so the control must outlive the widget or the
// connection.
void BindState(Control& control, QWidget* widget, std::function<void(const ControlState&)> apply) {
    auto sync = [&control, widget, apply] {
        const ControlState s = control.snapshot();
        widget->setHidden(!s.visible);
        widget->setEnabled(s.enabled);
        widget->setToolTip(s.toolTip);
        if (apply) apply(s);
    };
    // The widget is the connection's context, so the binding ends when the widget is destroyed.
    QObject::connect(&control, &Control::changed, widget, sync);
    // Applies the current state at once, so a new widget never shows defaults until the first
    // change.
    sync();
}

// Six or more blanks form a gap; each part is trimmed. Example: "Bid      won" gives ["Bid",
// "won"], and a label without a gap gives a one-item list.
QStringList SplitAtGaps(const QString& label) {
    static const QRegularExpression gap(QStringLiteral(" {6,}"));
    QStringList parts = label.split(gap);
    for (QString& p : parts) p = p.trimmed();
    return parts;
}

namespace {

QWidget* MakeButton(Control& c, QWidget* parent) {
    auto* button = new QPushButton(parent);
    QObject::connect(button, &QPushButton::clicked, &c, [&c] { c.click(); });
    BindState(c, button, [button](const ControlState& s) { button->setText(s.text); });
    return button;
}

QWidget* MakeLineEdit(Control& c, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(c.name());
    if (c.kind() == ControlKind::PasswordEdit) edit->setEchoMode(QLineEdit::Password);
    edit->setMinimumWidth(c.has(FillsRow) ? 480 : 70);
    // textEdited fires only for the user's typing, not for setText below, so model updates do not
    // loop back into the model.
    QObject::connect(edit, &QLineEdit::textEdited, &c, [&c](const QString& text) { c.setText(text); });
    QObject::connect(&c, &Control::changed, edit, [&c, edit] {
        const QString text = c.text();
        // Skips setText when the text already matches, which would otherwise move the cursor while
        // the user types.
        if (edit->text() != text) edit->setText(text);
    });
    edit->setText(c.text());
    return edit;
}

QWidget* MakeMemo(Control& c, QWidget* parent) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setPlainText(c.text());
    QObject::connect(memo, &QPlainTextEdit::textChanged, &c, [&c, memo] { c.setText(memo->toPlainText()); });
    BindState(c, memo, [memo](const ControlState& s) {
        // Only rewrites the memo when the model's text differs, so the user's own edit echoed back
        // by the model leaves the cursor in place.
        if (memo->toPlainText() != s.text) memo->setPlainText(s.text);
    });
    return memo;
}

QWidget* MakeCheckBox(Control& c, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    // clicked fires only for user actions, not for setChecked from the model.
    QObject::connect(box, &QCheckBox::clicked, &c, [&c](bool checked) { c.userSetChecked(checked); });
    BindState(c, box, [box](const ControlState& s) {
        box->setText(s.text);
        if (box->isChecked() != s.checked) box->setChecked(s.checked);
    });
    return box;
}

QWidget* MakeRadioButton(Control& c, QWidget* parent) {
    auto* radio = new QRadioButton(parent);
    radio->setAutoExclusive(false);  // the model keeps the choices of a box exclusive
    // A click on a checked radio button would uncheck it; the else branch re-checks it so only the
    // model changes the choice.
    QObject::connect(radio, &QRadioButton::clicked, &c, [&c, radio](bool checked) {
        if (checked)
            c.userSetChecked(true);
        else
            radio->setChecked(true);  // a choice is changed by picking another one
    });
    BindState(c, radio, [radio](const ControlState& s) {
        radio->setText(s.text);
        if (radio->isChecked() != s.checked) radio->setChecked(s.checked);
    });
    return radio;
}

QWidget* MakeComboBox(Control& c, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setMinimumContentsLength(10);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    QObject::connect(combo, &QComboBox::activated, &c, [&c](int index) { c.userSelect(index); });
    BindState(c, combo, [combo](const ControlState& s) {
        // Blocks the combo box's signals while its items and index are rebuilt from the model.
        const QSignalBlocker block(combo);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
        // Items are replaced only when the list differs, so a change of selection alone keeps the
        // existing entries.
        if (shown != s.items) {
            combo->clear();
            combo->addItems(s.items);
        }
        combo->setPlaceholderText(s.text);
        combo->setCurrentIndex(s.selected);
    });
    return combo;
}

QWidget* MakeLabel(Control& c, QWidget* parent) {
    auto* label = new ClickLabel(parent);
    QObject::connect(label, &ClickLabel::clicked, &c, [&c] { c.click(); });
    // Only controls flagged LinkCaption get the hand cursor; every label still forwards clicks.
    if (c.has(LinkCaption)) label->setCursor(Qt::PointingHandCursor);
    BindState(c, label, [label](const ControlState& s) { label->setText(s.text); });
    return label;
}

QWidget* MakeCaptionPanel(Control& c, QWidget* parent) {
    auto* panel = new QLabel(parent);
    panel->setTextFormat(Qt::PlainText);  // captions include notice texts from the vendor: never markup
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setMargin(4);
    if (c.has(Ticker)) {
        panel->setStyleSheet(QStringLiteral("QLabel { color: lime; background: black; }"));
        panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    BindState(c, panel, [panel](const ControlState& s) { panel->setText(s.text); });
    return panel;
}

// An edit with its label: the text before the label's gap, the edit, the up-down arrows, the rest.
QWidget* MakeLabelledEdit(Control& c, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    // parts[0] is the text before the first gap and goes left of the box; value(0) gives an empty
    // string for an empty list.
    const QStringList parts = SplitAtGaps(c.label());
    if (!parts.value(0).isEmpty()) layout->addWidget(new QLabel(parts[0], row));
    QWidget* inner = nullptr;
    switch (c.kind()) {
        case ControlKind::ComboBox:
            inner = MakeComboBox(c, row);
            break;
        case ControlKind::Button:
            inner = MakeButton(c, row);
            break;
        default:
            inner = MakeLineEdit(c, row);
            break;
    }
    inner->setObjectName(c.name());
    // The box itself explains what it holds, not only the row around it.
    QObject::connect(&c, &Control::changed, inner, [&c, inner] { inner->setToolTip(c.toolTip()); });
    inner->setToolTip(c.toolTip());
    layout->addWidget(inner, 1);
    if (c.kind() == ControlKind::UpDownEdit) {
        // Adds an up arrow stepping by +1 and a down arrow stepping by -1; auto-repeat keeps
        // stepping while the arrow is held.
        for (auto [arrow, delta] : {std::pair{Qt::UpArrow, 1}, std::pair{Qt::DownArrow, -1}}) {
            auto* step = new QToolButton(row);
            step->setArrowType(arrow);
            step->setAutoRepeat(true);
            // The step is copied into the lambda so each arrow keeps its own delta.
            QObject::connect(step, &QToolButton::clicked, &c, [&c, delta = delta] { c.step(delta); });
            layout->addWidget(step);
        }
    }
    if (!c.unit().isEmpty()) layout->addWidget(new QLabel(c.unit(), row));
    // Every part after the first is joined with single spaces and placed after the box and its
    // unit.
    if (parts.size() > 1) layout->addWidget(new QLabel(parts.mid(1).join(QLatin1Char(' ')), row));
    // Binds the whole row without an apply function, so hiding or disabling the control hides or
    // disables its label too.
    BindState(c, row);
    return row;
}

}  // namespace

QWidget* MakeLeafWidget(Control& c, QWidget* parent) {
    QWidget* w = nullptr;
    // An UpDownEdit always takes the labelled row, even with an empty label, because only that row
    // has the arrows.
    const bool labelled = !c.label().isEmpty() || c.kind() == ControlKind::UpDownEdit;
    switch (c.kind()) {
        case ControlKind::Button:
        case ControlKind::Edit:
        case ControlKind::UpDownEdit:
        case ControlKind::PasswordEdit:
        case ControlKind::ComboBox:
            if (labelled) return MakeLabelledEdit(c, parent);
            w = c.kind() == ControlKind::Button     ? MakeButton(c, parent)
                : c.kind() == ControlKind::ComboBox ? MakeComboBox(c, parent)
                                                    : MakeLineEdit(c, parent);
            // Button and combo box bind themselves in their Make functions; the plain line edit
            // does not, so it is bound here.
            if (c.kind() != ControlKind::Button && c.kind() != ControlKind::ComboBox) BindState(c, w);
            break;
        case ControlKind::Memo:
            w = MakeMemo(c, parent);
            break;
        case ControlKind::CheckBox:
            w = MakeCheckBox(c, parent);
            break;
        case ControlKind::RadioButton:
            w = MakeRadioButton(c, parent);
            break;
        case ControlKind::Label:
            w = MakeLabel(c, parent);
            break;
        // Any kind not listed above falls through to a caption panel.
        default:
            w = MakeCaptionPanel(c, parent);
            break;
    }
    w->setObjectName(c.name());
    return w;
}

}  // namespace velbrin
