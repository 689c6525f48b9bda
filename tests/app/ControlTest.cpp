/*
 * Tests for Control, the state holder behind each window control. A ControlSpec sets the starting
 * text, items and flags. Setters change that state and raise changed only when a value really
 * differs. User actions update the state before they raise clicked, so a clicked handler reads the
 * new value. A change made on a worker thread can be read at once but is announced by a call
 * posted to the UI thread.
 */
#include "app/model/Control.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>
#include <thread>

using namespace velbrin;

namespace {
const ControlSpec kEdit{"Edit", ControlKind::UpDownEdit, 0, "", "10", "", "", NoFlags};
// The items come from one '|'-separated string, giving three items, and StartsDisabled makes the
// control start disabled, as the first test checks.
const ControlSpec kCombo{"Combo", ControlKind::ComboBox, 0, "", "고르기", "", "가|나|다", StartsDisabled};
}  // namespace

TEST(Control, SpecGivesTheInitialState) {
    Control combo(kCombo);
    const ControlState s = combo.snapshot();
    EXPECT_EQ(s.text, QStringLiteral("고르기"));
    EXPECT_EQ(s.items, (QStringList{QStringLiteral("가"), QStringLiteral("나"), QStringLiteral("다")}));
    // The first item starts selected, while the spec's text stays as the text and is not added as
    // an item.
    EXPECT_EQ(s.selected, 0);
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.visible);
    EXPECT_FALSE(s.checked);
}

TEST(Control, UpDownStepsStayWithinZeroToHundred) {
    struct Case {
        const char* text;
        int delta;
        const char* result;
    };
    // Each result is clamped to 0..100 after the step: 250−1=249 shows as 100, −100+1=−99 shows as
    // 0, and text that is no number counts as 0, so "abc"+1 gives 1.
    const Case cases[] = {{"10", 1, "11"},  {"100", 1, "100"},  {"0", -1, "0"},  {"abc", 1, "1"},
                          {" 7 ", -1, "6"}, {"250", -1, "100"}, {"-100", 1, "0"}};
    for (const Case& c : cases) {
        Control edit(kEdit);
        edit.setText(QString::fromUtf8(c.text));
        edit.step(c.delta);
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.result)) << c.text << " " << c.delta;
    }
}

TEST(Control, SelectionOutsideTheItemsIsIgnored) {
    Control combo(kCombo);
    combo.setSelected(2);
    EXPECT_EQ(combo.selectedText(), QStringLiteral("다"));
    // Index 3 is past the last of the three items, so the selection stays at 2.
    combo.setSelected(3);
    EXPECT_EQ(combo.selected(), 2);
    // −1 is accepted and selects nothing, so selectedText falls back to the control's text.
    combo.setSelected(-1);
    EXPECT_EQ(combo.selectedText(), QStringLiteral("고르기"));
    // The index 5 given with a one-item list is out of range, so the selection becomes −1.
    combo.setItems({QStringLiteral("x")}, 5);
    EXPECT_EQ(combo.selected(), -1);
}

TEST(Control, ChangedIsRaisedOnlyForRealChanges) {
    Control edit(kEdit);
    int changes = 0;
    QObject::connect(&edit, &Control::changed, [&] { ++changes; });
    // "10" is already the text from kEdit, so setting it again raises nothing.
    edit.setText(QStringLiteral("10"));
    EXPECT_EQ(changes, 0);
    edit.setText(QStringLiteral("12"));
    edit.setEnabled(false);
    EXPECT_EQ(changes, 2);
}

TEST(Control, UserActionsChangeStateThenClick) {
    Control box(ControlSpec{"Box", ControlKind::CheckBox, 0, "", "", "", "", NoFlags});
    bool checkedAtClick = false;
    // The handler reads the state when clicked fires, which proves the check was set before the
    // click was raised.
    QObject::connect(&box, &Control::clicked, [&] { checkedAtClick = box.checked(); });
    box.userSetChecked(true);
    EXPECT_TRUE(checkedAtClick);
    Control combo(kCombo);
    int selectedAtClick = -2;
    QObject::connect(&combo, &Control::clicked, [&] { selectedAtClick = combo.selected(); });
    combo.userSelect(1);
    EXPECT_EQ(selectedAtClick, 1);
}

TEST(Control, WorkerChangeIsReadAtOnceAndAnnouncedOnTheUiThread) {
    Control button(ControlSpec{"Button", ControlKind::Button, 0, "", "실행", "", "", NoFlags});
    int changes = 0;
    bool onUiThread = false;
    QObject::connect(&button, &Control::changed, [&] {
        ++changes;
        onUiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    // The worker's setEnabled takes effect at once, but the changed signal waits in the UI
    // thread's event queue until processEvents runs it.
    std::thread worker([&] {
        button.setEnabled(false);
        EXPECT_FALSE(button.snapshot().enabled);
    });
    worker.join();
    EXPECT_FALSE(button.enabled());
    EXPECT_EQ(changes, 0);  // announced by a posted call, not from the worker
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(onUiThread);
}
