// The real Qt WebEngine browser, offscreen, against the sandbox's login pages: the pages' own requests
// reach the request hook with their URL and headers, and the session store fills from them; an address
// asked for before the browser existed loads once it does; a page whose view is hidden keeps running.
#include "app/model/LoginScripts.h"
#include "app/qt/BrowserEngine.h"
#include "app/qt/WebEngineBrowser.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "sandbox/Sandbox.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProgramState.h"
#include "tests/support/StdText.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <mutex>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::WaitUntil;

using velbrin::testing::Q;

using velbrin::testing::WaitUntil;

namespace {

struct HookCall {
    QString url;
    RequestHeaders headers;
    QString header(const char* name) const {
        for (const RequestHeader& h : headers)
            if (h.name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return h.value;
        return {};
    }
};

// One sandbox and one browser for the whole suite: starting the engine is the slow part.
class BrowserEndToEnd : public ::testing::Test {
  protected:
    static inline sandbox::Server* server = nullptr;
    static inline QWidget* host = nullptr;
    static inline WebEngineBrowser* browser = nullptr;
    static inline std::mutex lock;
    static inline std::vector<HookCall> calls;
    static inline QStringList messages;
    static inline std::vector<WindowOpenDisposition> popups;
    static inline int loads = 0;
    static inline QString firstLoad;  // the address of the first page loaded
    static inline bool created = false;

    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN);
        server = new sandbox::Server;
        ASSERT_TRUE(server->start());
        SetCurrentEndpoints(Endpoints::ForSandbox(Q(server->baseUrl())));

        host = new QWidget;
        host->resize(1024, 768);
        browser = new WebEngineBrowser(host);
        BrowserEvents events;
        events.beforeResourceLoad = [](const QString& url, const RequestHeaders& headers) {
            {
                std::lock_guard guard(lock);
                calls.push_back({url, headers});
            }
            Chromium1BeforeResourceLoad(url, headers);
        };
        events.created = [] { created = true; };
        events.loadFinished = [](const QString& url, bool) {
            if (loads++ == 0) firstLoad = url;
        };
        events.pageMessage = [](const QString& text) { messages << text; };
        events.beforePopup = [](const QString&, WindowOpenDisposition disposition) {
            popups.push_back(disposition);
            return CancelsNewWindow(disposition);
        };
        browser->setEvents(std::move(events));

        // The start-up's home page, asked for while creation is refused (the host is not shown yet).
        browser->LoadUrl(HomeUrl());
        EXPECT_FALSE(browser->CreateBrowser());
        EXPECT_FALSE(browser->Initialized());
        host->show();
        ASSERT_TRUE(browser->CreateBrowser());
        ASSERT_TRUE(WaitUntil([] { return created; }, 10000ms));
        WaitUntil([] { return loads > 0; }, 30000ms);
    }

    static void TearDownTestSuite() {
        delete browser;
        delete host;
        if (server) server->stop();
        delete server;
        velbrin::testing::ResetProgramState();
    }

    void SetUp() override {
        ASSERT_TRUE(browser && browser->Initialized());
        Load(QStringLiteral("about:blank"));
        browser->WaitHookIdle(std::chrono::seconds(10));
        SessionCredentials::instance().Reset();
        server->clearRequests();
        std::lock_guard guard(lock);
        calls.clear();
        messages.clear();
        popups.clear();
    }

    static QString HomeUrl() { return CurrentEndpoints().AdCenterHomeUrl + QStringLiteral("/"); }

    static void Load(const QString& url) {
        const int before = loads;
        browser->LoadUrl(url);
        ASSERT_TRUE(WaitUntil([before] { return loads > before; }, 30000ms)) << url.toStdString();
    }

    static QVariant Run(const QString& script) {
        QVariant result;
        bool done = false;
        browser->ExecuteJavaScript(script, browser->CurrentUrl(), 0, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&done] { return done; }, 30000ms));
        return result;
    }

    static std::vector<HookCall> CallsTo(const QString& pathPrefix) {
        std::lock_guard guard(lock);
        std::vector<HookCall> out;
        const QString prefix = Q(server->baseUrl()) + pathPrefix;
        for (const HookCall& c : calls)
            if (c.url.startsWith(prefix)) out.push_back(c);
        return out;
    }

    // The values of a header on every request of this path, as the sandbox received them.
    static std::vector<std::string> SentHeaders(const std::string& path, const std::string& name) {
        std::vector<std::string> out;
        for (const auto& r : server->requests())
            if (r.path == path) out.push_back(r.header(name).value_or(""));
        return out;
    }
    static bool WasSent(const std::string& path, const std::string& name, const QString& value) {
        const auto sent = SentHeaders(path, name);
        return std::find(sent.begin(), sent.end(), value.toStdString()) != sent.end();
    }

    // Waits until the front page's traffic went through the hook: membership with a bearer, enigma
    // with the session cookie, extend with a refresh token, and the store signed in.
    static void ExpectSessionCaptured() {
        SessionCredentials& store = SessionCredentials::instance();
        ASSERT_TRUE(WaitUntil(
            [&] {
                return store.SignedIn() && !store.naver_refreshToken().isEmpty() &&
                       !CallsTo(QStringLiteral("/api/membership")).empty() &&
                       !CallsTo(QStringLiteral("/auth/enigma")).empty() &&
                       !CallsTo(QStringLiteral("/auth/local/extend?refreshToken=sbxr.")).empty();
            },
            60000ms))
            << "address: " << browser->CurrentUrl().toStdString();

        const HookCall membership = CallsTo(QStringLiteral("/api/membership")).front();
        EXPECT_TRUE(membership.header("Authorization").startsWith(QStringLiteral("Bearer sbx.")));
        EXPECT_TRUE(WasSent("/api/membership", "Authorization", membership.header("Authorization")));

        const HookCall enigma = CallsTo(QStringLiteral("/auth/enigma")).front();
        EXPECT_TRUE(enigma.header("Cookie").startsWith(QStringLiteral("NSI=")));
        EXPECT_TRUE(WasSent("/auth/enigma", "Cookie", enigma.header("Cookie")));
        EXPECT_EQ(store.cookie(), enigma.header("Cookie"));

        EXPECT_TRUE(store.authorization().startsWith(QStringLiteral("Bearer sbx.")));
        EXPECT_TRUE(browser->CurrentUrl().endsWith(QStringLiteral("/front")));
    }
};

TEST_F(BrowserEndToEnd, AddressAskedForBeforeCreationLoadsOnceCreated) {
    EXPECT_EQ(firstLoad, HomeUrl());
}

// The view is hidden as by another page of the window or a minimised window: the page still counts as
// shown for its scripts, and its timers run at full speed.
TEST_F(BrowserEndToEnd, PageKeepsRunningWhileItsViewIsHidden) {
    host->hide();
    Load(HomeUrl());
    EXPECT_TRUE(browser->view()->page()->isVisible());
    EXPECT_EQ(browser->view()->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
    // 200 ticks of a 2 ms timer, as the sign-in's typing runs; a throttled page gets one a second.
    browser->ExecuteJavaScript(
        QStringLiteral("(function () { var n = 0, seen = document.visibilityState;"
                       "  function tick() { if (++n < 200) setTimeout(tick, 2);"
                       "    else console.log('ticks done ' + seen + ' ' + document.visibilityState + ' ' + "
                       "document.hidden); }"
                       "  setTimeout(tick, 2); })();"));
    const bool done = WaitUntil(
        [] {
            for (const QString& m : messages)
                if (m.startsWith(QStringLiteral("ticks done"))) return true;
            return false;
        },
        30000ms);
    host->show();
    ASSERT_TRUE(done) << "the page's timers did not run while its view was hidden";
    EXPECT_TRUE(messages.contains(QStringLiteral("ticks done visible visible false")))
        << messages.join(QLatin1Char('|')).toStdString();
}

// A host on a page of the window that is not the one shown (the window itself is): the browser is made
// there and its page loads and runs as a shown one.
TEST_F(BrowserEndToEnd, BrowserMadeInAHostOutOfSightLoadsItsPage) {
    QWidget window;
    window.resize(800, 600);
    auto* hiddenHost = new QWidget(&window);
    hiddenHost->hide();
    WebEngineBrowser other(hiddenHost);
    bool loaded = false;
    BrowserEvents events;
    events.loadFinished = [&loaded](const QString&, bool ok) { loaded = ok; };
    other.setEvents(std::move(events));
    EXPECT_FALSE(other.CreateBrowser());  // the window is not on screen yet
    window.show();
    ASSERT_TRUE(other.CreateBrowser());
    EXPECT_FALSE(hiddenHost->isVisible());
    other.LoadUrl(HomeUrl());
    ASSERT_TRUE(WaitUntil([&loaded] { return loaded; }, 30000ms));
    EXPECT_EQ(other.CurrentUrl(), HomeUrl());
    EXPECT_TRUE(other.view()->page()->isVisible());
    QString state;
    other.ExecuteJavaScript(QStringLiteral("document.visibilityState"), {}, 0,
                            [&state](const QVariant& v) { state = v.toString(); });
    ASSERT_TRUE(WaitUntil([&state] { return !state.isEmpty(); }, 30000ms));
    EXPECT_EQ(state, QStringLiteral("visible"));
}

TEST_F(BrowserEndToEnd, MemberLoginFormFilledByScriptCapturesTheSession) {
    Load(CurrentEndpoints().MemberLoginUrl);
    // The Naver-id login's own script: fill id and pw, then press the login button with mouse events.
    const QString script = MemberLoginFillScript(Q(sandbox::kNaverLoginId), Q(sandbox::kNaverPassword));
    browser->ExecuteJavaScript(script, browser->CurrentUrl(), 0);
    ExpectSessionCaptured();
}

// The fill script itself checks where it runs: on a page of another scheme, host or port than the login
// page it was made for, nothing is typed and nothing is sent; on the login page it signs in.
TEST_F(BrowserEndToEnd, TheFillScriptFillsOnlyTheLoginPageItWasMadeFor) {
    const QString login = CurrentEndpoints().MemberLoginUrl;
    const QUrl page(login);
    QUrl otherPort = page;
    otherPort.setPort(page.port() + 1);
    QUrl otherHost = page;
    otherHost.setHost(QStringLiteral("localhost"));
    QUrl otherScheme = page;
    otherScheme.setScheme(QStringLiteral("https"));
    Load(login);
    const QString fill = MemberLoginFillScript(Q(sandbox::kNaverLoginId), Q(sandbox::kNaverPassword));
    for (const QUrl& made : {otherPort, otherHost, otherScheme}) {
        SCOPED_TRACE(made.toString().toStdString());
        messages.clear();
        Run(OnlyOnPage(made.toString(), fill) + QStringLiteral("; true"));
        ASSERT_TRUE(WaitUntil(
            [] { return messages.contains(QStringLiteral("Not the login page: nothing is filled")); },
            15000ms));
        EXPECT_EQ(Run(QStringLiteral("document.getElementById('pw').value")).toString(), QString());
    }
    EXPECT_TRUE(server->requests().empty() || CallsTo(QStringLiteral("/auth/enigma")).empty());
    EXPECT_FALSE(SessionCredentials::instance().SignedIn());
    browser->ExecuteJavaScript(OnlyOnPage(login, fill), browser->CurrentUrl(), 0);
    ExpectSessionCaptured();
}

TEST_F(BrowserEndToEnd, AdvertiserFormWithQuotedPasswordSignsInThroughThePage) {
    Load(CurrentEndpoints().AdCenterHomeUrl + QStringLiteral("/"));
    // Values go in as JSON string literals, so quotes and backslashes stay data.
    const QString script =
        QStringLiteral(
            "document.getElementById('uid').value = %1; document.getElementById('upw').value = %2;"
            "document.querySelector('button[title=\"로그인\"][type=\"submit\"]').click();")
            .arg(QStringLiteral("\"sbx-quoted\""), QStringLiteral("\"q\\\"uo\\\\te 1\""));
    browser->ExecuteJavaScript(script);
    ExpectSessionCaptured();
    // The page's login request carried the password unchanged.
    bool found = false;
    for (const auto& r : server->requests())
        if (r.path == "/auth/login") {
            EXPECT_NE(r.body.find(R"("loginPwd":"q\"uo\\te 1")"), std::string::npos) << r.body;
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST_F(BrowserEndToEnd, PopupsAreCancelledAndTheSessionStaysInOneView) {
    Load(CurrentEndpoints().AdCenterHomeUrl + QStringLiteral("/logout"));
    const QString address = browser->CurrentUrl();
    const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
    Run(
        QStringLiteral("var a = document.createElement('a'); a.href = '/front'; a.target = '_blank';"
                       "a.id = 'away'; a.textContent = 'away'; document.body.appendChild(a); a.click();"
                       "window.open('/front', 'popup', 'width=300,height=300'); true"));
    ASSERT_TRUE(WaitUntil([] { return !popups.empty(); }, 15000ms));
    for (WindowOpenDisposition d : popups) EXPECT_TRUE(CancelsNewWindow(d)) << static_cast<int>(d);
    // Whatever was asked for, nothing opened and the page stayed.
    Run(QStringLiteral("1"));
    EXPECT_EQ(browser->CurrentUrl(), address);
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);
    EXPECT_TRUE(CallsTo(QStringLiteral("/front")).empty());
}

TEST_F(BrowserEndToEnd, ScriptsAnswerConsoleMessagesArriveAndForgedReportsAreIgnored) {
    Load(CurrentEndpoints().AdCenterHomeUrl + QStringLiteral("/logout"));
    EXPECT_EQ(Run(QStringLiteral("6 * 7")).toInt(), 42);
    EXPECT_EQ(Run(QStringLiteral("navigator.userAgent")).toString(), BrowserUserAgent);
    // A page imitating the header reports: no tag, so no headers join its request.
    Run(QStringLiteral(
        "console.log('velbrin-request:00000000:' + JSON.stringify({u: location.origin + '/api/membership',"
        " h: [['Authorization', 'Bearer forged-by-page']]}));"
        "console.log('hello from the page'); fetch('/api/membership').catch(function () {}); true"));
    ASSERT_TRUE(WaitUntil([] { return messages.contains(QStringLiteral("hello from the page")); }, 15000ms));
    ASSERT_TRUE(WaitUntil([] { return !CallsTo(QStringLiteral("/api/membership")).empty(); }, 15000ms));
    for (const HookCall& c : CallsTo(QStringLiteral("/api/membership")))
        EXPECT_TRUE(c.header("Authorization").isEmpty());
    for (const QString& m : messages)
        EXPECT_FALSE(m.startsWith(QStringLiteral("velbrin-request:"))) << m.toStdString();
    EXPECT_TRUE(SessionCredentials::instance().authorization().isEmpty());
}

TEST_F(BrowserEndToEnd, DevToolsOpenForThePage) {
    Load(CurrentEndpoints().AdCenterHomeUrl + QStringLiteral("/"));
    browser->ShowDevTools(QPoint(10, 10));
    ASSERT_NE(browser->devToolsView(), nullptr);
    EXPECT_TRUE(browser->devToolsView()->isVisible());
    QWebEngineView* tools = browser->devToolsView();
    browser->ShowDevTools(QPoint(20, 20));  // again: the same window
    EXPECT_EQ(browser->devToolsView(), tools);
    tools->close();
    EXPECT_TRUE(WaitUntil(
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return browser->devToolsView() == nullptr;
        },
        10000ms));
}

// The engine's switches that keep background pages running are added once, after the flags already set.
TEST(BrowserEngineFlags, KeepRunningSwitchesJoinTheFlagsAlreadySet) {
    const QByteArray saved = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const bool wasSet = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray all =
        "--disable-background-timer-throttling --disable-renderer-backgrounding "
        "--disable-backgrounding-occluded-windows";
    const struct {
        const char* before;
        QByteArray after;
    } cases[] = {
        {"", all},
        {"--no-sandbox --disable-gpu", "--no-sandbox --disable-gpu " + all},
        {"--disable-renderer-backgrounding",
         "--disable-renderer-backgrounding --disable-background-timer-throttling "
         "--disable-backgrounding-occluded-windows"},
        {all.constData(), all},
    };
    for (const auto& c : cases) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", c.before);
        AddKeepRunningFlags();
        EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), c.after) << c.before;
        AddKeepRunningFlags();  // again: nothing more
        EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), c.after) << c.before;
    }
    if (wasSet)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", saved);
    else
        qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
}

}  // namespace
