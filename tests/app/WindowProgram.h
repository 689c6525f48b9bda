#pragma once
// One start of the program as the user runs it, for the window suites (run under xvfb-run): the model,
// its real window and the real browser in the window's host panel, against the sandbox; and the user's
// gestures on it (a page tab, a combo pick, the sign-in by choosing an account).
#include "FakeHost.h"
#include "app/model/TForm3.h"
#include "app/qt/MainWindow.h"
#include "app/qt/WebEngineBrowser.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "common/Table.h"
#include "sandbox/Sandbox.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProgramState.h"
#include "tests/support/StdText.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

namespace velbrin::testing {

// The page where the account, campaign and group are chosen ("한그룹 실행/ 설정관리"), and the sandbox's
// seeded campaign and group that the window suites bid.
inline constexpr int kBidPage = 2;
inline const QString kCampaign = QStringLiteral("파워링크#1 쇼핑몰");
inline const QString kGroup = QStringLiteral("의류 메인");

// A keyword's row of a group's option file as the user sets it on the one-group page: PC, bids between
// 70 and 100,000 in steps of 100. The caller adds what its case needs and writes the file with the
// program's own writer.
inline int AddKeywordOption(KeywordGrid& options, const std::string& groupId, const std::string& keywordId,
                            const QString& keyword, int targetRank) {
    const int row = options.addRow();
    options.setCell(KeywordGrid::Selected, row, QStringLiteral("False"));
    options.setCell(KeywordGrid::AdgroupId, row, Q(groupId));
    options.setCell(KeywordGrid::KeywordId, row, Q(keywordId));
    options.setCell(KeywordGrid::Keyword, row, keyword);
    options.setCell(KeywordGrid::TargetRank, row, QString::number(targetRank));
    options.setCell(KeywordGrid::MaxBid, row, QStringLiteral("100000"));
    options.setCell(KeywordGrid::MinBid, row, QStringLiteral("70"));
    options.setCell(KeywordGrid::Device, row, QStringLiteral("PC"));
    options.setCell(KeywordGrid::BidStep, row, QStringLiteral("100"));
    return row;
}

class WindowProgram {
  public:
    // The account page's own writer stores the sandbox advertiser beforehand when asked, as a user who
    // added the account earlier.
    // `keyVault`: where the password key lives besides its file (the desktop's keyring), as the program
    // sets it before the window is made.
    explicit WindowProgram(const QString& dataFolder, bool withAdvertiser = false,
                           ProgramOptions options = {},
                           std::shared_ptr<const PasswordKeyVault> keyVault = {}) {
        form = std::make_unique<TForm3>(std::move(options), dataFolder);
        form->setPasswordKeyVault(std::move(keyVault), false);
        form->setPasswordKeyFolder(KeyFolder(dataFolder));
        window = std::make_unique<MainWindow>(*form);
        form->setHost(&errors);  // the general error report is recorded instead of shown in a box
        browser = std::make_unique<WebEngineBrowser>(window->browserHost());
        form->setBrowser(browser.get());
        form->FormCreate();
        // A stalled sign-in ends after these polls (3 s each) instead of the program's five minutes.
        form->setLoginPollLimit(10);
        if (withAdvertiser) AddAccount(sandbox::kAdvertiserLoginId, sandbox::kAdvertiserPassword);
    }
    // The account page's own writer stores an advertiser account, as a user who added it earlier.
    void AddAccount(const char* loginId, const char* password) const {
        form->Edit4.setText(Q(loginId));
        form->Edit5.setText(Q(password));
        form->loginCheckBox.setChecked(false);
        form->Button12Click();
        form->Edit5.setText(QString());
    }
    static QString KeyFolder(const QString& dataFolder) { return dataFolder + QStringLiteral("/key"); }
    ~WindowProgram() {
        // The browser goes first, while its host panel still exists; the model last.
        form->setBrowser(nullptr);
        browser.reset();
        window.reset();
        form.reset();
    }
    WindowProgram(const WindowProgram&) = delete;
    WindowProgram& operator=(const WindowProgram&) = delete;

    // Shows the window and waits for the browser; false when either does not come.
    bool Show() {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return false;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            std::fputs("note: the window is not the active one\n", stderr);
        return WaitUntil([this] { return browser->Initialized(); }, std::chrono::seconds(30));
    }

    template <class W>
    W* Widget(const char* name) const {
        W* w = window->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Clicks the page's tab.
    void ShowPage(int page) const {
        auto* pages = Widget<QTabWidget>("NxPageControl1");
        ASSERT_NE(pages, nullptr);
        QTabBar* bar = pages->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(page).center());
        ASSERT_EQ(pages->currentIndex(), page);
    }

    // Opens the combo box's list and clicks the entry, as the user picks it; `stays`: the program is
    // not expected to refuse the choice.
    void Pick(const char* comboName, const QString& text, bool stays = true) const {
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
        if (stays) {
            EXPECT_EQ(combo->currentIndex(), index) << comboName;
        }
    }

    // Chooses the account in the one-group page's account box and waits until its sign-in has ended.
    void SignIn(const char* loginId) const {
        Pick("ID_ComboBox", Q(loginId));
        ASSERT_TRUE(
            WaitUntil([this] { return !LoginInProgress.load() && !form->DataLoading_Panel.visible(); },
                      std::chrono::seconds(120)));
    }

    // No error was reported to the user (a message box) while the program ran.
    void ExpectNoErrorReports() const {
        EXPECT_TRUE(errors.errors.isEmpty()) << errors.errors.join(QStringLiteral("; ")).toStdString();
    }

    std::unique_ptr<TForm3> form;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WebEngineBrowser> browser;
    FakeHost errors;
};

// A window suite's one start of the program, shared by its tests: the sandbox, a data folder holding the
// sandbox advertiser, the log capture and the shown window. Every loop is stopped before it ends.
class WindowSuite : public ::testing::Test {
  protected:
    static constexpr int kAccountPage = 2;  // "한그룹 실행/ 설정관리", where the account is chosen
    static inline sandbox::Server* server = nullptr;
    static inline QTemporaryDir* dir = nullptr;
    static inline LogCapture* log = nullptr;
    static inline WindowProgram* program = nullptr;
    // The program's parts, as the tests name them.
    static inline TForm3* form = nullptr;
    static inline MainWindow* window = nullptr;
    static inline WebEngineBrowser* browser = nullptr;

    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN);
        server = new sandbox::Server;
        ASSERT_TRUE(server->start());
        ResetProgramState();
        SetCurrentEndpoints(Endpoints::ForSandbox(Q(server->baseUrl())));
        dir = new QTemporaryDir;
        log = new LogCapture;
        program = new WindowProgram(dir->path(), true);
        form = program->form.get();
        window = program->window.get();
        browser = program->browser.get();
        ASSERT_TRUE(program->Show());
    }

    static void TearDownTestSuite() {
        StopTheLoops();
        delete program;
        delete log;
        delete dir;
        if (server) server->stop();
        delete server;
        program = nullptr, log = nullptr, dir = nullptr, server = nullptr;
        form = nullptr, window = nullptr, browser = nullptr;
        ResetProgramState();
    }

    // A test that closes the window sets this; the program is started again after it.
    static inline bool startAgain = false;
    void TearDown() override {
        if (std::exchange(startAgain, false)) StartAgain();
    }

    static void StopTheLoops() {
        if (!form) return;
        form->Button17Click();
        form->Button33Click();
        form->Button38Click();
        EXPECT_TRUE(form->BasicLoop.waitStopped(std::chrono::seconds(60)));
        EXPECT_TRUE(form->GroupLoop.waitStopped(std::chrono::seconds(60)));
        EXPECT_TRUE(form->LabelLoop.waitStopped(std::chrono::seconds(60)));
    }

    // The program started again on the same data folder and sandbox, as the user does after closing the
    // window; its account is signed in again when a test needs it.
    static void StartAgain() {
        StopTheLoops();
        delete program;
        ResetProgramState();
        SetCurrentEndpoints(Endpoints::ForSandbox(Q(server->baseUrl())));
        program = new WindowProgram(dir->path());
        form = program->form.get();
        window = program->window.get();
        browser = program->browser.get();
        ASSERT_TRUE(program->Show());
    }

    template <class W>
    static W* Widget(const char* name) {
        return program->Widget<W>(name);
    }
    static void Pick(const char* comboName, const QString& text, bool stays = true) {
        program->Pick(comboName, text, stays);
    }
    // The sandbox advertiser signed in: by a test before, or now as the user does. Every test of a suite
    // runs alone, in any order.
    static void SignedIn() {
        if (!SessionCredentials::instance().CustomerId().isEmpty()) return;
        ShowPage(kAccountPage);
        program->SignIn(sandbox::kAdvertiserLoginId);
        ASSERT_FALSE(SessionCredentials::instance().CustomerId().isEmpty()) << "the sign-in gave no session";
    }
    static void ShowPage(int page) { program->ShowPage(page); }
};

}  // namespace velbrin::testing
