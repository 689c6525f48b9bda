#pragma once
// Model of one control of the main window: its text (caption), checked, enabled and visible states,
// its items and selected index. Any thread reads a consistent snapshot; a change made on another
// thread takes effect at once and is announced on the control's own (UI) thread, where the view
// listens. User actions (click) are raised on the UI thread only.
#include <QObject>
#include <QString>
#include <QStringList>
#include <mutex>

namespace velbrin {

enum class ControlKind {
    Window,
    Page,
    Tabs,
    Panel,
    GroupBox,
    Line,
    Label,
    Button,
    Edit,
    UpDownEdit,
    PasswordEdit,
    Memo,
    CheckBox,
    RadioButton,
    ComboBox,
    BrowserHost
};

// Flags of the control table.
enum ControlFlag : unsigned {
    NoFlags = 0,
    StartsHidden = 1,  // hidden from creation (busy notices, the device choices)
    HiddenOnShow = 2,  // test and spare controls, hidden when the window is first shown
    StartsChecked = 4,
    StartsDisabled = 8,
    FillsRow = 16,     // takes the spare width of its row (the address bar)
    LinkCaption = 32,  // a caption that acts as a link: the pointing-hand cursor
    Ticker = 64,       // the notice ticker: light text on black, read from the left
};

struct ControlSpec {
    const char* name;
    ControlKind kind;
    int page;           // index of the page it lies on; -1 outside the pages
    const char* box;    // name of the container (panel, group box, line) it lies in; "" for the page itself
    const char* text;   // caption or initial text
    const char* label;  // label shown with an edit or combo box
    const char* items;  // '|'-separated items of a combo box or tab control
    unsigned flags;
};

struct ControlState {
    QString text;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    QStringList items;
    int selected = -1;
    int height = 0;   // for panels whose height the program sets; 0 = natural
    QString toolTip;  // what the control is for, shown when the pointer rests on it
};

class Control : public QObject {
    Q_OBJECT
  public:
    explicit Control(const ControlSpec& spec);

    const QString& name() const { return name_; }
    ControlKind kind() const { return kind_; }
    int page() const { return page_; }
    const QString& box() const { return box_; }
    const QString& label() const { return label_; }
    bool has(ControlFlag flag) const { return (flags_ & flag) != 0; }
    // The unit shown after a box ("분", "초", "원"); set before the view is built.
    const QString& unit() const { return unit_; }
    void setUnit(const QString& unit) { unit_ = unit; }

    ControlState snapshot() const;
    QString text() const;
    bool checked() const;
    bool enabled() const;
    bool visible() const;
    QStringList items() const;
    int selected() const;
    // The selected item's text, or text() when nothing is selected.
    QString selectedText() const;
    int height() const;
    QString toolTip() const;

    // Setters may be called from any thread.
    void setText(const QString& text);
    void setChecked(bool checked);
    void setEnabled(bool enabled);
    void setVisible(bool visible);
    void setItems(const QStringList& items, int selected);
    void setSelected(int index);  // -1 or a valid index; others are ignored
    void setItemText(int index, const QString& text);
    void setHeight(int height);
    void setToolTip(const QString& text);
    // Up-down step of a whole-number edit, kept within 0..100; a text that is no number starts from 0.
    void step(int delta);

    // A user action on the UI thread: raises clicked() for the handler.
    void click();
    // The user ticks or unticks a check box or picks a radio button: the state changes, then the click.
    void userSetChecked(bool checked);
    // The user picks an item of a combo box or a tab.
    void userSelect(int index);

  Q_SIGNALS:
    void changed();  // any state changed; read snapshot()
    void clicked();

  private:
    template <class F>
    void update(F&& change);
    void announce();

    QString name_;
    ControlKind kind_;
    int page_;
    QString box_;
    QString label_;
    unsigned flags_;
    QString unit_;
    mutable std::mutex lock_;
    ControlState state_;
};

}  // namespace velbrin
