#pragma once
// Message boxes and the system browser for the window model.
#include "app/model/FormHost.h"

class QWidget;

namespace velbrin {

class QtFormHost : public FormHost {
  public:
    explicit QtFormHost(QWidget* parent) : parent_(parent) {}
    void ShowMessage(const QString& text) override;
    bool AskYesCancel(const QString& text) override;  // no icon; Escape answers Cancel
    Answer AskYesNoCancel(const QString& text) override;
    void ReportError(const QString& message) override;
    void OpenUrl(const QString& url) override;
    // A window of its own, closed with the main window.
    void ShowHistory(const HistoryChoice& choice) override;

  private:
    QWidget* parent_;
};

}  // namespace velbrin
