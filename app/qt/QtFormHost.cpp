/*
 * Carries out the window model's requests: modal message boxes parented to the host's widget, the
 * desktop's handler for links, and a history window. Each box sets its own button captions in
 * Korean, and the boxes that ask a question let Escape answer Cancel.
 */
#include "app/qt/QtFormHost.h"

#include "app/qt/HistoryDialog.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace velbrin {

void QtFormHost::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent_);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("확인"));
    box.exec();
}

bool QtFormHost::AskYesCancel(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Yes | QMessageBox::Cancel, parent_);
    // The window's own words, whatever translations Qt found.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("예"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("취소"));
    box.setEscapeButton(QMessageBox::Cancel);
    // exec returns the button that ended the box; with Escape mapped to Cancel, only a press of
    // Yes gives true.
    return box.exec() == QMessageBox::Yes;
}

FormHost::Answer QtFormHost::AskYesNoCancel(const QString& text) {
    QMessageBox box(QMessageBox::Question, QString(), text,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent_);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("예"));
    box.button(QMessageBox::No)->setText(QStringLiteral("아니오"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("취소"));
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return Answer::Yes;
        case QMessageBox::No:
            return Answer::No;
        // Cancel, and any result other than Yes or No, all answer Cancel.
        default:
            return Answer::Cancel;
    }
}

void QtFormHost::ReportError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::Ok, parent_);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("확인"));
    box.exec();
}

void QtFormHost::OpenUrl(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

void QtFormHost::ShowHistory(const HistoryChoice& choice) {
    // The dialog is modeless and deletes itself when closed; as a child of parent_ it is also
    // destroyed with that widget.
    auto* dialog = new HistoryDialog(choice, parent_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

}  // namespace velbrin
