#pragma once
// The Qt Widgets view of TForm3: builds the six pages from the control table, binds every widget to
// its model and forwards the window's show and close events to the model.
#include "app/model/TForm3.h"
#include "app/qt/QtFormHost.h"

#include <QMainWindow>
#include <memory>

class QTabWidget;

namespace velbrin {

class DesktopAlerts;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(TForm3& form, QWidget* parent = nullptr);
    ~MainWindow() override;

    TForm3& form() const { return form_; }
    // The empty panel the browser adapter draws into.
    QWidget* browserHost() const { return browserHost_; }
    // The alerts' notifications and tray icon, from the first show of a window on a display (null
    // headless and offscreen).
    DesktopAlerts* desktopAlerts() const { return desktopAlerts_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* BuildPage(int page);
    QWidget* BuildControl(Control& control, QWidget* parent);
    QWidget* BuildContainer(Control& container, QWidget* parent);
    QWidget* BuildTables(int page, QWidget* parent);
    QTabWidget* BuildTabs(Control& tabs, QWidget* parent);
    bool HasChildren(const Control& control) const;

    TForm3& form_;
    QtFormHost host_;
    QWidget* browserHost_ = nullptr;
    bool shown_ = false;
    DesktopAlerts* desktopAlerts_ = nullptr;  // a child of the window
};

}  // namespace velbrin
