// The browser of a headless run in a process of its own (Velbrin5 --browser-process) against the
// sandbox's pages: the page, its scripts' results and its requests come over the pipe as from the
// browser in the window; releasing it ends the child and every engine process it started; a child that
// dies answers its waiting scripts with nothing and is started again.
#include "app/cli/BrowserProcess.h"
#include "common/Endpoints.h"
#include "sandbox/Sandbox.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Processes.h"
#include "tests/support/StdText.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <QThread>
#include <csignal>
#include <mutex>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::Q;
using velbrin::testing::WaitUntil;

namespace {

class BrowserProcessTest : public ::testing::Test {
  protected:
    sandbox::Server server;
    BrowserProcess browser{QStringLiteral(VELBRIN5_PROGRAM), {QStringLiteral("--browser-process")}};
    std::mutex lock;
    QStringList requests;  // the URLs the request hook saw
    bool hookOnUiThread = false;
    QStringList loaded;

    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(server.start());
        BrowserEvents events;
        QThread* ui = QThread::currentThread();
        events.beforeResourceLoad = [this, ui](const QString& url, const RequestHeaders&) {
            std::lock_guard guard(lock);
            requests << url;
            hookOnUiThread = hookOnUiThread || QThread::currentThread() == ui;
        };
        events.loadFinished = [this](const QString& url, bool ok) {
            if (ok) loaded << url;
        };
        browser.setEvents(std::move(events));
    }
    void TearDown() override {
        browser.ReleaseEngine();
        server.stop();
    }

    QString Home() const { return Q(server.baseUrl()) + QStringLiteral("/"); }

    void Create() {
        EXPECT_FALSE(browser.CreateBrowser());  // the child starts; its page comes later
        ASSERT_TRUE(WaitUntil([this] { return browser.Initialized(); }, 60s));
        EXPECT_TRUE(browser.CreateBrowser());
    }

    // The script's result, and whether it came at all.
    std::pair<QVariant, bool> Run(const QString& script) {
        QVariant result;
        bool done = false;
        browser.ExecuteJavaScript(script, browser.CurrentUrl(), 0, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        WaitUntil([&done] { return done; }, 30s);
        return {result, done};
    }
};

TEST_F(BrowserProcessTest, ServesThePageItsScriptsAndRequestsAndReleaseEndsItsEngine) {
    browser.LoadUrl(Home());  // asked for before any child runs: loaded by the next
    Create();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitUntil([this] { return loaded.contains(Home()); }, 30s))
        << loaded.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(browser.CurrentUrl(), Home());

    const auto [href, hrefCame] = Run(QStringLiteral("document.location.href"));
    ASSERT_TRUE(hrefCame);
    EXPECT_EQ(href.toString(), Home());
    const auto [object, objectCame] = Run(QStringLiteral("({n: 3, list: [1, 'x'], text: '한글\\n줄'})"));
    ASSERT_TRUE(objectCame);
    const QVariantMap map = object.toMap();
    EXPECT_EQ(map.value(QStringLiteral("n")).toInt(), 3);
    EXPECT_EQ(map.value(QStringLiteral("list")).toList(), (QVariantList{1, QStringLiteral("x")}));
    EXPECT_EQ(map.value(QStringLiteral("text")).toString(), QStringLiteral("한글\n줄"));
    {
        std::lock_guard guard(lock);
        EXPECT_TRUE(requests.contains(Home())) << requests.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(hookOnUiThread);
    }

    const qint64 child = browser.processId();
    ASSERT_GT(child, 0);
    std::vector<qint64> engine = velbrin::testing::Descendants(child);
    EXPECT_FALSE(engine.empty()) << "the engine runs its pages in processes of its own";
    engine.push_back(child);
    browser.ReleaseEngine();
    EXPECT_FALSE(browser.Initialized());
    EXPECT_EQ(browser.processId(), 0);
    EXPECT_TRUE(browser.CurrentUrl().isEmpty());
    for (qint64 p : engine)
        EXPECT_TRUE(WaitUntil([p] { return !velbrin::testing::Running(p); }, 15s))
            << p << " still runs: " << velbrin::testing::CommandLineOf(p).toStdString();
    // No page: a script gets nothing, at once.
    bool answered = false;
    browser.ExecuteJavaScript(QStringLiteral("1"), {}, 0, [&](const QVariant& v) {
        answered = true;
        EXPECT_FALSE(v.isValid());
    });
    EXPECT_TRUE(answered);
}

TEST_F(BrowserProcessTest, AChildThatDiesAnswersItsWaitingScriptWithNothingAndIsStartedAgain) {
    velbrin::testing::LogCapture log;
    Create();
    if (HasFatalFailure()) return;
    browser.LoadUrl(Home());
    ASSERT_TRUE(WaitUntil([this] { return loaded.contains(Home()); }, 30s));

    // A script that keeps the page busy for seconds, and the child killed meanwhile.
    QVariant result = QStringLiteral("not yet");
    bool done = false;
    browser.ExecuteJavaScript(
        QStringLiteral(
            "(function () { const t = Date.now(); while (Date.now() - t < 5000) {} return 5; })()"),
        {}, 0, [&](const QVariant& v) {
            result = v;
            done = true;
        });
    const qint64 first = browser.processId();
    ASSERT_GT(first, 0);
    ::kill(static_cast<pid_t>(first), SIGKILL);
    ASSERT_TRUE(WaitUntil([&done] { return done; }, 30s));
    EXPECT_FALSE(result.isValid());
    EXPECT_FALSE(browser.Initialized());
    EXPECT_TRUE(log.contains(QStringLiteral("브라우저 프로세스가 끝났습니다")))
        << log.texts().join(QLatin1Char('\n')).toStdString();

    Create();
    if (HasFatalFailure()) return;
    EXPECT_NE(browser.processId(), first);
    const auto [sum, came] = Run(QStringLiteral("2 + 3"));
    ASSERT_TRUE(came);
    EXPECT_EQ(sum.toInt(), 5);
}

// A child that never makes its page (here a program that only sleeps) would hold every later sign-in: the
// next creation after the bound ends it and starts another.
TEST_F(BrowserProcessTest, AChildThatNeverMakesItsPageIsReplacedAfterTheBound) {
    velbrin::testing::LogCapture log;
    BrowserProcess stuck(QStringLiteral("sleep"), {QStringLiteral("600")}, 300ms);
    EXPECT_FALSE(stuck.CreateBrowser());
    const qint64 first = stuck.processId();
    ASSERT_GT(first, 0);
    EXPECT_FALSE(stuck.CreateBrowser());  // within the bound: the same child goes on
    EXPECT_EQ(stuck.processId(), first);
    velbrin::testing::RunEventsForSlice(400ms);
    EXPECT_FALSE(stuck.CreateBrowser());
    EXPECT_FALSE(stuck.Initialized());
    EXPECT_NE(stuck.processId(), first);
    EXPECT_GT(stuck.processId(), 0);
    EXPECT_TRUE(WaitUntil([first] { return !velbrin::testing::Running(first); }, 10s));
    EXPECT_TRUE(log.contains(QStringLiteral("브라우저 프로세스가 0초 안에 준비되지 않아 다시 시작합니다")))
        << log.texts().join(QLatin1Char('\n')).toStdString();
}

}  // namespace
