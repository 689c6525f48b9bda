/*
 * Shows alerts on the desktop: each Alert from AlertSource reaches show() on the UI thread, which
 * records it as the last alert, refreshes the tray and sends a notification. A shared Relay lets
 * sinks on other threads hand alerts over; the destructor removes the sink and clears the relay's
 * target under its lock. The tray, its menu and a five-second timer exist only when a system tray
 * is available, and refresh() does nothing without one. The lack of a session bus or notification
 * service is logged once, through serviceMissingLogged_.
 */
#include "app/qt/DesktopAlerts.h"

#include "api/AlertWebhook.h"
#include "common/Log.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace velbrin {

namespace {

constexpr int kRefreshMs = 5000;

// The kind as the user reads it.
QString KindCaption(AlertKind kind) {
    switch (kind) {
        case AlertKind::CaptchaPause:
            return QStringLiteral("보안문자 대기");
        case AlertKind::SignInWaiting:
            return QStringLiteral("로그인 대기");
        case AlertKind::RefreshFailed:
            return QStringLiteral("세션 연장 실패");
        case AlertKind::BalanceFloor:
            return QStringLiteral("비즈머니 부족");
        case AlertKind::BzLeftOff:
            return QStringLiteral("BZ 키워드 OFF 남음");
        case AlertKind::LoopRestarts:
            return QStringLiteral("입찰 스레드 반복 재시작");
        case AlertKind::BidsRefused:
            return QStringLiteral("입찰 거부");
        case AlertKind::ReleaseRefused:
            return QStringLiteral("업데이트 거부");
        case AlertKind::UpdateStale:
            return QStringLiteral("업데이트 지연");
        case AlertKind::PausedElsewhere:
            return QStringLiteral("다른 곳에서 일시중지된 키워드");
        case AlertKind::UnshownRising:
            return QStringLiteral("미노출 키워드 입찰가 상승");
    }
    // Reached for any kind without a case above; the caption falls back to the kind's internal
    // name.
    return AlertKindName(kind);
}

QString Summary(const Alert& alert) {
    return QStringLiteral("Velbrin5 - ") + KindCaption(alert.kind) +
           (alert.resolved ? QStringLiteral(" (해결됨)") : QString());
}

QString Line(const Alert& alert) {
    const QString who =
        alert.account.isEmpty() ? QString() : QLatin1Char('[') + alert.account + QStringLiteral("] ");
    // Summary(alert).mid(11) drops the "Velbrin5 - " prefix, which is 11 characters long. Example:
    // an alert at 09:05 for account a1 gives "09:05 [a1] " followed by the kind caption and, when
    // resolved, the resolved suffix.
    return alert.at.toString(QStringLiteral("HH:mm")) + QLatin1Char(' ') + who + Summary(alert).mid(11);
}

// A plain badge: the tray needs an icon and the program ships none.
QIcon TrayIcon() {
    QPixmap badge(32, 32);
    badge.fill(Qt::transparent);
    QPainter paint(&badge);
    paint.setRenderHint(QPainter::Antialiasing);
    paint.setBrush(QColor(0x1e, 0x88, 0x3c));
    paint.setPen(Qt::NoPen);
    paint.drawEllipse(1, 1, 30, 30);
    paint.setPen(Qt::white);
    QFont font = paint.font();
    font.setBold(true);
    font.setPixelSize(20);
    paint.setFont(font);
    paint.drawText(badge.rect(), Qt::AlignCenter, QStringLiteral("V"));
    paint.end();  // the icon takes the pixmap as painted
    return QIcon(badge);
}

}  // namespace

DesktopAlerts::DesktopAlerts(TForm3& form, QWidget* window)
    : QObject(window), form_(form), window_(window), relay_(std::make_shared<Relay>()) {
    relay_->target = this;
    // The sink captures its own copy of the shared relay, so it can still lock it after this
    // object is gone and then finds target null.
    sink_ = AlertSource::instance().addSink([relay = relay_](const Alert& alert) {
        std::lock_guard guard(relay->lock);
        if (!relay->target) return;
        // Queued to the target's thread, so show() always runs on the UI thread whatever thread
        // raised the alert.
        QMetaObject::invokeMethod(
            relay->target, [target = relay->target, alert] { target->show(alert); }, Qt::QueuedConnection);
    });
    if (!QDBusConnection::sessionBus().isConnected()) {
        // Setting the flag here keeps a later failing Notify call from logging a second line.
        serviceMissingLogged_ = true;
        logw(QStringLiteral("데스크톱 알림 없음 (세션 버스 없음) - 알림은 로그와 웹훅으로만 보냅니다"),
             LogChannel::Alerts);
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        logw(QStringLiteral("시스템 트레이 없음 - 트레이 아이콘 없이 실행합니다"), LogChannel::Alerts);
        // Without a tray, tray_ stays null and no menu or timer is made, so refresh() returns at
        // once and hasTray() is false.
        return;
    }
    menu_ = new QMenu(window);
    // The first two menu items are disabled and serve as status lines that refresh() rewrites.
    loopsItem_ = menu_->addAction(QString());
    loopsItem_->setEnabled(false);
    lastItem_ = menu_->addAction(QString());
    lastItem_->setEnabled(false);
    menu_->addSeparator();
    QAction* open = menu_->addAction(QStringLiteral("창 열기"));
    open->setObjectName(QStringLiteral("openWindowAction"));
    connect(open, &QAction::triggered, this, &DesktopAlerts::openWindow);
    // Refreshes just before the menu opens, so it never shows text up to five seconds old.
    connect(menu_, &QMenu::aboutToShow, this, &DesktopAlerts::refresh);
    tray_ = new QSystemTrayIcon(TrayIcon(), this);
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A plain click or double click opens the window; the context menu stays on its own
        // activation.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) openWindow();
    });
    refresher_ = new QTimer(this);
    connect(refresher_, &QTimer::timeout, this, &DesktopAlerts::refresh);
    refresher_->start(kRefreshMs);
    refresh();
    tray_->show();
}

DesktopAlerts::~DesktopAlerts() {
    // The sink is removed first, then the target is cleared under the lock, which waits for any
    // sink call already holding it.
    AlertSource::instance().removeSink(sink_);
    std::lock_guard guard(relay_->lock);
    relay_->target = nullptr;
}

void DesktopAlerts::show(const Alert& alert) {
    // last_ is set before refresh() so the tray and menu already show this alert.
    last_ = Line(alert);
    refresh();
    notify(alert);
}

void DesktopAlerts::notify(const Alert& alert) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(NotificationService, QStringLiteral("/org/freedesktop/Notifications"),
                                       NotificationService, QStringLiteral("Notify"));
    const QString body =
        (alert.account.isEmpty() ? QString() : alert.account + QStringLiteral(": ")) + alert.text;
    QVariantMap hints;
    // A resolved alert asks for urgency 1, an open one for 2.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(alert.resolved ? 1 : 2));
    // Notify arguments in order: app name, 0 so no earlier notification is replaced, no icon,
    // summary, HTML-escaped body, no actions, hints, and -1 for the service's default timeout.
    call << QStringLiteral("Velbrin5") << uint(0) << QString() << Summary(alert) << body.toHtmlEscaped()
         << QStringList() << hints << int(-1);
    // Never waits for the service: its answer comes back as an event.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        // The watcher is deleted later, after this slot has returned.
        w->deleteLater();
        if (reply.isError()) {
            if (serviceMissingLogged_) return;
            serviceMissingLogged_ = true;
            logw(QStringLiteral("데스크톱 알림 서비스 없음 - 알림은 로그와 웹훅으로만 보냅니다: ") +
                     reply.error().name(),
                 LogChannel::Alerts);
            return;
        }
        // Counts only calls the service answered without error; the id it returned goes out with
        // notified().
        ++accepted_;
        Q_EMIT notified(reply.value());
    });
}

QString DesktopAlerts::loopsRunning() const {
    const QStringList running = form_.RunningLoopNames();
    return running.isEmpty() ? QStringLiteral("실행중인 입찰 없음")
                             : QStringLiteral("실행중: ") + running.join(QStringLiteral(", "));
}

QString DesktopAlerts::toolTip() const {
    const QString account = form_.InstanceAccountId();
    QString tip =
        (account.isEmpty() ? QStringLiteral("Velbrin5") : QStringLiteral("Velbrin5 - [%1]").arg(account)) +
        u'\n' + loopsRunning();
    // The tooltip has three lines: program and account, the running loops, the last alert or "없음"
    // before any alert.
    tip += QStringLiteral("\n마지막 알림: ") + (last_.isEmpty() ? QStringLiteral("없음") : last_);
    return tip;
}

void DesktopAlerts::refresh() {
    if (!tray_) return;
    tray_->setToolTip(toolTip());
    loopsItem_->setText(loopsRunning());
    lastItem_->setText(QStringLiteral("마지막 알림: ") + (last_.isEmpty() ? QStringLiteral("없음") : last_));
}

void DesktopAlerts::openWindow() {
    // window_ is a QPointer, so it reads null once the window has been destroyed.
    if (!window_) return;
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

}  // namespace velbrin
