// The setting editor's path through the real window on an X display (run under xvfb-run), with the real
// Qt WebEngine browser against the sandbox: after the sign-in the user chooses a group, sets "목표순위" 3
// for every keyword with the editor and saves; the program is started again (a new window model, window
// and browser on the same data folder), signs in, and choosing the group shows the saved targets.
#include "tests/support/WaitUntil.h"
#include "FakeHost.h"
#include "app/TForm3.h"
#include "app/qt/BrowserEngine.h"
#include "app/qt/MainWindow.h"
#include "app/qt/WebEngineBrowser.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "sandbox/Sandbox.h"
#include "tests/support/StdText.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>

using namespace velbrin;
using namespace std::chrono_literals;

using velbrin::testing::Q;
using velbrin::testing::WaitUntil;

namespace {

constexpr int kOneGroupPage = 2;
const QString kCampaign = QStringLiteral("파워링크#1 쇼핑몰");
const QString kGroup = QStringLiteral("의류 메인");

// One start of the program: the model, its window and the browser in the window's host panel.
struct Program {
    std::unique_ptr<TForm3> form;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WebEngineBrowser> browser;
    velbrin::testing::FakeHost errors;

    explicit Program(const QString& dataFolder) {
        form = std::make_unique<TForm3>(ProgramOptions{}, dataFolder);
        form->setPasswordKeyFolder(dataFolder + QStringLiteral("/key"));
        window = std::make_unique<MainWindow>(*form);
        form->setHost(&errors);
        browser = std::make_unique<WebEngineBrowser>(window->browserHost());
        form->setBrowser(browser.get());
        form->FormCreate();
        form->setLoginPollLimit(10);
    }
    ~Program() {
        // The browser goes first, while its host panel still exists; the model last.
        form->setBrowser(nullptr);
        browser.reset();
        window.reset();
        form.reset();
    }

    template <class W>
    W* Widget(const char* name) const {
        W* w = window->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    bool Show() {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return false;
        window->activateWindow();
        return WaitUntil([this] { return browser->Initialized(); }, 30s);
    }
    void ShowPage(int page) {
        QTabBar* bar = Widget<QTabWidget>("NxPageControl1")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        ASSERT_EQ(Widget<QTabWidget>("NxPageControl1")->currentIndex(), page);
    }
    // Opens the combo box's list and clicks the entry, as the user picks it.
    void Pick(const char* comboName, const QString& text) {
        auto* combo = Widget<QComboBox>(comboName);
        ASSERT_NE(combo, nullptr);
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << comboName << ": " << text.toStdString();
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        QTest::qWait(QApplication::doubleClickInterval() + 100);  // the list ignores a release this soon
        const QModelIndex item = list->model()->index(index, combo->modelColumn());
        list->scrollTo(item);
        const QPoint at = list->visualRect(item).center();
        QTest::mouseMove(list->viewport(), at);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(combo->currentIndex(), index) << comboName;
    }
    void SignInAndChooseTheGroup() {
        ShowPage(kOneGroupPage);
        Pick("ID_ComboBox", Q(sandbox::kAdvertiserLoginId));
        ASSERT_TRUE(WaitUntil(
            [this] { return !LoginInProgress.load() && !form->DataLoading_Panel.visible(); }, 120s));
        ASSERT_FALSE(SessionCredentials::instance().CustomerId().isEmpty());
        Pick("Campaign_ComboBox", kCampaign);
        Pick("Group_ComboBox", kGroup);
        ASSERT_TRUE(
            WaitUntil([this] { return Widget<QTableView>("NextGrid1")->model()->rowCount() > 0; }, 20s));
    }
    // The target ranks the keyword table shows.
    QStringList ShownTargets() const {
        const QAbstractItemModel* model = Widget<QTableView>("NextGrid1")->model();
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, KeywordGrid::TargetRank).data().toString();
        return out;
    }
};

TEST(WindowEditorPath, TargetsSetWithTheEditorAndSavedAreThereAfterARestart) {
    std::signal(SIGPIPE, SIG_IGN);
    sandbox::Server server;
    ASSERT_TRUE(server.start());
    SetCurrentEndpoints(Endpoints::ForSandbox(Q(server.baseUrl())));
    SessionCredentials::instance().Reset();
    QTemporaryDir data;
    int keywords = 0;
    {
        Program first(data.path());
        // The sandbox's advertiser account, written by the account page's own writer.
        first.form->Edit4.setText(Q(sandbox::kAdvertiserLoginId));
        first.form->Edit5.setText(Q(sandbox::kAdvertiserPassword));
        first.form->Button12Click();
        first.form->Edit5.setText(QString());
        ASSERT_TRUE(first.Show());
        first.SignInAndChooseTheGroup();
        if (::testing::Test::HasFatalFailure()) return;
        keywords = static_cast<int>(first.ShownTargets().size());
        ASSERT_NE(first.ShownTargets(), QStringList(keywords, QStringLiteral("3")));  // no target yet

        first.Pick("ComboBox1", QStringLiteral("목표순위"));
        auto* value = first.Widget<QLineEdit>("SetVal_Edit");
        ASSERT_TRUE(value->isVisible());
        value->setFocus();
        value->selectAll();
        QTest::keyClicks(value, QStringLiteral("3"));
        QTest::mouseClick(first.Widget<QPushButton>("Button14"), Qt::LeftButton);  // "설정값 변경"
        EXPECT_TRUE(WaitUntil(
            [&] { return first.ShownTargets() == QStringList(keywords, QStringLiteral("3")); }, 5s));
        QTest::mouseClick(first.Widget<QPushButton>("Button15"), Qt::LeftButton);  // "환경설정 저장"
        EXPECT_TRUE(first.errors.errors.isEmpty())
            << first.errors.errors.join(QStringLiteral("; ")).toStdString();
    }

    // The program starts again on the same data folder.
    SessionCredentials::instance().Reset();
    Program second(data.path());
    ASSERT_TRUE(second.Show());
    second.SignInAndChooseTheGroup();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(second.ShownTargets(), QStringList(keywords, QStringLiteral("3")));
    EXPECT_TRUE(second.errors.errors.isEmpty())
        << second.errors.errors.join(QStringLiteral("; ")).toStdString();
    server.stop();
    SetCurrentEndpoints(Endpoints());
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("app_window_editor_tests drives the window on an X display: run it under xvfb-run\n",
                   stderr);
        return 1;
    }
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    PrepareBrowserEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
