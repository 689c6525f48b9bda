#include "app/qt/QtFormHost.h"

#include "app/qt/HistoryDialog.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace velbrin {

void QtFormHost::ShowMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent_);
    box.exec();
}

bool QtFormHost::AskYesCancel(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Yes | QMessageBox::Cancel, parent_);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Yes;
}

void QtFormHost::ReportError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString(), message, QMessageBox::Ok, parent_);
    box.exec();
}

void QtFormHost::OpenUrl(const QString& url) {
    QDesktopServices::openUrl(QUrl(url));
}

void QtFormHost::ShowHistory(const HistoryChoice& choice) {
    auto* dialog = new HistoryDialog(choice, parent_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

}  // namespace velbrin
