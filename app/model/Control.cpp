/*
 * Keeps one control's state behind a mutex so any thread can read or change it, and tells the UI
 * thread only when a change really altered something. Each getter copies one field under the lock.
 * Each setter hands a small edit to update(), which compares the whole state before and after and
 * calls announce() only on a difference. announce() emits changed() directly on the object's own
 * thread and otherwise queues it there. User actions change the state first and then emit
 * clicked(), so the handler reads the new state.
 */
#include "app/model/Control.h"

#include <QPointer>
#include <QThread>
#include <algorithm>

namespace velbrin {

Control::Control(const ControlSpec& spec)
    : name_(QString::fromUtf8(spec.name)),
      kind_(spec.kind),
      page_(spec.page),
      box_(QString::fromUtf8(spec.box)),
      label_(QString::fromUtf8(spec.label)),
      flags_(spec.flags) {
    state_.text = QString::fromUtf8(spec.text);
    const QString items = QString::fromUtf8(spec.items);
    if (!items.isEmpty()) {
        state_.items = items.split(QLatin1Char('|'));
        // With items, a combo or tab control starts on its first item; without items, selected
        // stays -1, so selectedText() returns the caption.
        state_.selected = 0;
    }
    state_.checked = (spec.flags & StartsChecked) != 0;
    state_.enabled = (spec.flags & StartsDisabled) == 0;
    state_.visible = (spec.flags & StartsHidden) == 0;
}

ControlState Control::snapshot() const {
    std::lock_guard lock(lock_);
    return state_;
}

QString Control::text() const {
    std::lock_guard lock(lock_);
    return state_.text;
}

bool Control::checked() const {
    std::lock_guard lock(lock_);
    return state_.checked;
}

bool Control::enabled() const {
    std::lock_guard lock(lock_);
    return state_.enabled;
}

bool Control::visible() const {
    std::lock_guard lock(lock_);
    return state_.visible;
}

QStringList Control::items() const {
    std::lock_guard lock(lock_);
    return state_.items;
}

int Control::selected() const {
    std::lock_guard lock(lock_);
    return state_.selected;
}

QString Control::selectedText() const {
    std::lock_guard lock(lock_);
    // An index of -1, or any index past the end, falls back to the caption: with two items and
    // selected 2, this returns text.
    if (state_.selected >= 0 && state_.selected < state_.items.size()) return state_.items[state_.selected];
    return state_.text;
}

int Control::height() const {
    std::lock_guard lock(lock_);
    return state_.height;
}

// Applies a change under the lock; announces it when something changed.
template <class F>
void Control::update(F&& change) {
    bool differs = false;
    {
        std::lock_guard lock(lock_);
        const ControlState before = state_;
        // The edit runs while the lock is held, and std::mutex is not recursive, so an edit must
        // never call back into this control's methods.
        change(state_);
        differs = before.text != state_.text || before.checked != state_.checked ||
                  before.enabled != state_.enabled || before.visible != state_.visible ||
                  before.items != state_.items || before.selected != state_.selected ||
                  before.height != state_.height || before.toolTip != state_.toolTip;
    }
    // This runs after the lock is released, so a slot reached by a direct emission can read the
    // control without deadlocking.
    if (differs) announce();
}

void Control::announce() {
    if (QThread::currentThread() == thread()) {
        Q_EMIT changed();
        return;
    }
    // The queued call may run after the control is destroyed, and the QPointer then turns it into
    // a no-op.
    QPointer<Control> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) Q_EMIT self->changed();
        },
        Qt::QueuedConnection);
}

void Control::setText(const QString& text) {
    update([&](ControlState& s) { s.text = text; });
}

void Control::setChecked(bool checked) {
    update([&](ControlState& s) { s.checked = checked; });
}

void Control::setEnabled(bool enabled) {
    update([&](ControlState& s) { s.enabled = enabled; });
}

void Control::setVisible(bool visible) {
    update([&](ControlState& s) { s.visible = visible; });
}

void Control::setItems(const QStringList& items, int selected) {
    update([&](ControlState& s) {
        s.items = items;
        // An out-of-range selection clears the choice to -1 rather than keeping the old index,
        // which may not fit the new list.
        s.selected = selected >= 0 && selected < items.size() ? selected : -1;
    });
}

void Control::setSelected(int index) {
    update([&](ControlState& s) {
        // An invalid index leaves the state unchanged, so update() finds no difference and nothing
        // is announced.
        if (index >= -1 && index < s.items.size()) s.selected = index;
    });
}

void Control::setItemText(int index, const QString& text) {
    update([&](ControlState& s) {
        if (index >= 0 && index < s.items.size()) s.items[index] = text;
    });
}

void Control::setHeight(int height) {
    update([&](ControlState& s) { s.height = height; });
}

QString Control::toolTip() const {
    std::lock_guard lock(lock_);
    return state_.toolTip;
}

void Control::setToolTip(const QString& text) {
    update([&](ControlState& s) { s.toolTip = text; });
}

void Control::step(int delta) {
    update([&](ControlState& s) {
        bool ok = false;
        const int value = s.text.trimmed().toInt(&ok);
        // Some traced cases: "abc" with +1 gives "1"; "100" with +1 stays "100"; " 7 " with -10
        // gives "0".
        s.text = QString::number(std::clamp((ok ? value : 0) + delta, 0, 100));
    });
}

void Control::click() {
    Q_EMIT clicked();
}

void Control::userSetChecked(bool checked) {
    setChecked(checked);
    click();
}

void Control::userSelect(int index) {
    setSelected(index);
    click();
}

}  // namespace velbrin
