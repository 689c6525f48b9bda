#pragma once
// The alerts on the desktop: a notification through the session bus's freedesktop notification service
// and a tray icon whose tooltip and menu show the loops running, the last alert and "창 열기" (open the
// window). Without a notification service or a tray the program runs on: one log line each, no error box.
#include "app/model/TForm3.h"
#include "common/Alerts.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <mutex>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace velbrin {

class DesktopAlerts : public QObject {
    Q_OBJECT
  public:
    static inline const QString NotificationService = QStringLiteral("org.freedesktop.Notifications");

    DesktopAlerts(TForm3& form, QWidget* window);
    ~DesktopAlerts() override;

    // Shown on the UI thread; alerts raised on other threads come here queued.
    void show(const Alert& alert);
    bool hasTray() const { return tray_ != nullptr; }
    QSystemTrayIcon* tray() const { return tray_; }
    // What the tooltip says now.
    QString toolTip() const;
    // Notifications the service accepted (with the id it gave), for the record.
    int notificationsAccepted() const { return accepted_; }

  Q_SIGNALS:
    void notified(uint id);

  private:
    void notify(const Alert& alert);
    void refresh();
    void openWindow();
    QString loopsRunning() const;

    // Where raising threads hand their alerts; cut when this object goes.
    struct Relay {
        std::mutex lock;
        DesktopAlerts* target = nullptr;
    };
    TForm3& form_;
    QPointer<QWidget> window_;
    std::shared_ptr<Relay> relay_;
    int sink_ = 0;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* loopsItem_ = nullptr;
    QAction* lastItem_ = nullptr;
    QTimer* refresher_ = nullptr;
    QString last_;
    bool serviceMissingLogged_ = false;
    int accepted_ = 0;
};

}  // namespace velbrin
