#pragma once
// The window's real message boxes in the window suites: a host that shows them (and records what it
// was asked), and a watcher that reads the next modal box and presses one of its buttons.
#include "FakeHost.h"
#include "WindowProgram.h"
#include "app/qt/QtFormHost.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace velbrin::testing {

// Records errors as the window suites do; questions and messages are the real boxes of the window.
struct BoxesHost : FakeHost {
    explicit BoxesHost(QWidget* parent) : view(parent) {}
    void ShowMessage(const QString& text) override {
        messages << text;
        view.ShowMessage(text);
    }
    bool AskYesCancel(const QString& text) override {
        questions << text;
        return view.AskYesCancel(text);
    }
    Answer AskYesNoCancel(const QString& text) override {
        questions << text;
        return view.AskYesNoCancel(text);
    }
    void ShowHistory(const HistoryChoice& choice) override { view.ShowHistory(choice); }
    QtFormHost view;
};

// What a modal box showed: its texts, its buttons' captions and the cells of its lists.
struct SeenBox {
    QStringList texts;
    QStringList buttons;
    QStringList items;
    bool seen = false;
};

inline SeenBox Look(QWidget* box) {
    SeenBox seen;
    seen.seen = true;
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) seen.texts << label->text();
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
        if (button->isVisible() && !button->text().isEmpty()) seen.buttons << button->text();
    for (QAbstractItemView* view : box->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model()) continue;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            for (int column = 0; column < model->columnCount(view->rootIndex()); ++column)
                seen.items << model->index(row, column, view->rootIndex()).data().toString();
    }
    return seen;
}

// Watches for the next modal box, records what it shows once `ready` says it shows it (or after ten
// seconds) and presses the button captioned `press` (or rejects the dialog when none is); the box is
// opened by `open`, which returns once it has closed.
inline SeenBox AnswerNextBox(const std::function<void()>& open, const QString& press,
                             const std::function<bool(QWidget*)>& ready = {}) {
    SeenBox seen;
    QTimer watch;
    watch.setInterval(50);
    QElapsedTimer shown;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) return;
        if (!shown.isValid()) shown.start();
        if (ready && !ready(box) && shown.elapsed() < 10000) return;
        watch.stop();
        seen = Look(box);
        for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
            if (!press.isEmpty() && button->isVisible() &&
                button->text().remove(QLatin1Char('&')).startsWith(press)) {
                button->click();
                return;
            }
        if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
    });
    watch.start();
    QTimer::singleShot(20000, &watch, [&] {
        if (QWidget* box = QApplication::activeModalWidget())
            if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();  // never hang the suite
    });
    open();
    return seen;
}

// A window suite whose questions and messages are the window's real boxes.
class BoxesSuite : public WindowSuite {
  protected:
    static inline BoxesHost* host = nullptr;

    static void SetUpTestSuite() {
        WindowSuite::SetUpTestSuite();
        if (!form) return;
        host = new BoxesHost(window);
        form->setHost(host);
    }
    static void TearDownTestSuite() {
        if (form) form->setHost(nullptr);
        WindowSuite::TearDownTestSuite();
        delete host;
        host = nullptr;
    }
};

}  // namespace velbrin::testing
