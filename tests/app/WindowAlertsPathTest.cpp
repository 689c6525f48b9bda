// The desktop side of the alerts through the real window on an X display, on a private session bus with
// a real notification server (dunst) and a tray (trayer): the one-group loop started from its button
// meets the sandbox's captcha demand, the notification server receives "보안문자 대기" and then its end,
// and the tray icon's tooltip names the running loop and the last alert. Run it as
// dbus-run-session -- xvfb-run -a ... (its CMake registration does).
#include "WindowProgram.h"
#include "app/qt/DesktopAlerts.h"
#include "bidding/KeywordOptions.h"
#include "common/SessionCredentials.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::AddKeywordOption;
using velbrin::testing::kBidPage;
using velbrin::testing::kCampaign;
using velbrin::testing::kGroup;
using velbrin::testing::Q;
using velbrin::testing::WaitUntil;

namespace {

const QString kCaptchaSummary = QStringLiteral("Velbrin5 - 보안문자 대기");

// A desktop program of the test's display and bus, ended with the suite.
QProcess* StartDesktopProgram(const QString& name, const QStringList& arguments) {
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) return nullptr;
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(path, arguments);
    if (!process->waitForStarted(10000)) {
        delete process;
        return nullptr;
    }
    return process;
}

void EndDesktopProgram(QProcess*& process) {
    if (!process) return;
    process->terminate();
    if (!process->waitForFinished(5000)) process->kill();
    process->waitForFinished(5000);
    delete process;
    process = nullptr;
}

// The summaries of the notifications the server received, newest first: those on screen are closed
// first, so that all of them are in its history.
QStringList NotificationHistory() {
    QProcess close;
    close.start(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
    close.waitForFinished(10000);
    QProcess ctl;
    ctl.start(QStringLiteral("dunstctl"), {QStringLiteral("history")});
    if (!ctl.waitForFinished(10000)) return {};
    const auto json = nlohmann::json::parse(ctl.readAllStandardOutput().toStdString(), nullptr, false);
    QStringList summaries;
    if (json.is_discarded() || !json.contains("data")) return summaries;
    for (const auto& group : json.at("data"))
        for (const auto& n : group) summaries << Q(n.at("summary").at("data").get<std::string>());
    return summaries;
}

class WindowAlertsPath : public velbrin::testing::WindowSuite {
  protected:
    static inline QProcess* notifications = nullptr;
    static inline QProcess* trayHost = nullptr;

    static void SetUpTestSuite() {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus: dbus-run-session";
        notifications = StartDesktopProgram(QStringLiteral("dunst"), {});
        ASSERT_NE(notifications, nullptr) << "the notification server dunst (scripts/install-deps)";
        trayHost = StartDesktopProgram(
            QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
             QStringLiteral("--height"), QStringLiteral("32")});
        ASSERT_NE(trayHost, nullptr) << "the tray trayer (scripts/install-deps)";
        ASSERT_TRUE(WaitUntil(
            [] {
                return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                    DesktopAlerts::NotificationService);
            },
            20s));
        ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 20s));
        WindowSuite::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        server->setCaptcha(false);
        WindowSuite::TearDownTestSuite();
        EndDesktopProgram(trayHost);
        EndDesktopProgram(notifications);
    }
};

TEST_F(WindowAlertsPath, ACaptchaPauseReachesTheNotificationServerAndTheTray) {
    DesktopAlerts* desktop = window->desktopAlerts();
    ASSERT_NE(desktop, nullptr);
    ASSERT_TRUE(desktop->hasTray());
    EXPECT_TRUE(desktop->tray()->isVisible());
    EXPECT_TRUE(desktop->toolTip().contains(QStringLiteral("실행중인 입찰 없음")));
    // The tray's menu speaks the window's language.
    ASSERT_NE(desktop->tray()->contextMenu(), nullptr);
    auto* open = desktop->tray()->contextMenu()->findChild<QAction*>(QStringLiteral("openWindowAction"));
    if (!open)
        for (QAction* action : desktop->tray()->contextMenu()->actions())
            if (action->objectName() == QLatin1String("openWindowAction")) open = action;
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), QStringLiteral("창 열기"));
    QSignalSpy notified(desktop, &DesktopAlerts::notified);

    ShowPage(kBidPage);
    ASSERT_NO_FATAL_FAILURE(SignedIn());
    // Every keyword of the group has a target rank, so the pass asks for its rank.
    const sandbox::GroupInfo g = server->groupNamed(kGroup.toStdString()).value_or(sandbox::GroupInfo{});
    KeywordGrid options;
    for (const auto& k : server->keywords(g.id)) {
        AddKeywordOption(options, g.id, k.id, Q(k.keyword), 1);
    }
    SaveKeywordOptions(form->DataFolder(), options, Q(sandbox::kAdvertiserLoginId), Q(g.id));
    Pick("Campaign_ComboBox", kCampaign);
    Pick("Group_ComboBox", kGroup);
    auto* wait = Widget<QLineEdit>("BasciWaitTimeEdit");
    ASSERT_NE(wait, nullptr);
    wait->selectAll();
    QTest::keyClicks(wait, QStringLiteral("3"));
    server->setCaptcha(true);
    QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton);

    // The pass meets the captcha demand: the server accepts the notification and keeps it.
    ASSERT_TRUE(WaitUntil([&] { return notified.count() >= 1; }, 120s))
        << log->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(notified.first().first().toUInt(), 0u);  // the id the server gave it
    EXPECT_TRUE(WaitUntil([] { return NotificationHistory().contains(kCaptchaSummary); }, 20s))
        << NotificationHistory().join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(desktop->toolTip().contains(QStringLiteral("실행중: 한그룹입찰")))
        << desktop->toolTip().toStdString();
    EXPECT_TRUE(desktop->toolTip().contains(QStringLiteral("보안문자 대기")))
        << desktop->toolTip().toStdString();

    // The captcha solved: once a rank is answered again, its end is told too.
    server->setCaptcha(false);
    EXPECT_TRUE(WaitUntil(
        [] { return NotificationHistory().contains(kCaptchaSummary + QStringLiteral(" (해결됨)")); }, 90s));
    program->ExpectNoErrorReports();
}

}  // namespace
