// The browser panel of page 0 with a fake browser: address bar, creation retry, popups, the context
// menu's DevTools item, page messages and the request hook installed by FormCreate.
#include "FakeHost.h"
#include "app/model/TForm3.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace velbrin;
using velbrin::testing::FakeBrowser;
using velbrin::testing::FakeHost;

namespace {

// Each test gets a fresh host, fake browser and form. FormCreate runs last because the tests find
// its handlers in browser.events, so the host and browser must be attached before it registers
// them.
struct BrowserPanel : ::testing::Test {
    FakeHost host;
    FakeBrowser browser;
    TForm3 form;
    velbrin::testing::LogCapture log;
    BrowserPanel() {
        form.setHost(&host);
        form.setBrowser(&browser);
        form.FormCreate();
    }
};

}  // namespace

TEST_F(BrowserPanel, AddressBarButtonsLoadTheirAddresses) {
    // GoBtn loads the member login address of the current endpoints. Button8 loads the address
    // box's text exactly as typed: the expectation shows its spaces, quotes and query kept, with
    // no trimming or encoding.
    form.GoBtn.click();
    form.AddressEdt.setText(QStringLiteral("  example.test/a b?c=\"d\"  "));
    form.Button8.click();
    EXPECT_EQ(browser.loaded, (QStringList{CurrentEndpoints().MemberLoginUrl,
                                           QStringLiteral("  example.test/a b?c=\"d\"  ")}));
}

// The handler ignores the address it is given and shows browser.currentUrl, so a sub-frame's
// navigation cannot replace the main frame's address in the box.
TEST_F(BrowserPanel, AddressChangeShowsTheMainFramesAddress) {
    ASSERT_TRUE(browser.events.addressChanged);
    browser.currentUrl = QStringLiteral("https://searchad.example/front");
    // A sub-frame navigated: the box still shows the main frame's address.
    browser.events.addressChanged(QStringLiteral("https://ads.example/frame"));
    EXPECT_EQ(form.AddressEdt.text(), QStringLiteral("https://searchad.example/front"));
}

// FormShow asks for the browser once and, when refused, arms the 300 ms timer. The address panel
// stays disabled until the created event arrives.
TEST_F(BrowserPanel, CreationIsRetriedEvery300msUntilTheBrowserExists) {
    browser.createSucceeds = false;
    form.FormShow();
    EXPECT_EQ(form.ChromeInitTimer.interval(), 300);
    ASSERT_TRUE(form.ChromeInitTimer.isActive());
    EXPECT_FALSE(form.AddressPnl.enabled());

    // Refused twice more by the real timer, then accepted: the timer stops for good.
    ASSERT_TRUE(velbrin::testing::WaitUntil([this] { return browser.createCalls >= 3; }));
    EXPECT_TRUE(form.ChromeInitTimer.isActive());
    browser.createSucceeds = true;
    EXPECT_TRUE(velbrin::testing::WaitUntil([this] { return !form.ChromeInitTimer.isActive(); }));
    const int calls = browser.createCalls;
    // Once the browser exists, a tick still asks for creation exactly once more but does not
    // restart the timer.
    form.ChromeInitTimerTimer();  // a late tick once created asks once and stays off
    EXPECT_EQ(browser.createCalls, calls + 1);
    EXPECT_FALSE(form.ChromeInitTimer.isActive());

    ASSERT_TRUE(browser.events.created);
    // The caption is set to another text first, so the check below proves that the created event
    // itself writes ProductTitle.
    form.Caption.setText(QStringLiteral("x"));
    browser.events.created();
    EXPECT_TRUE(form.AddressPnl.enabled());
    EXPECT_EQ(form.Caption.text(), TForm3::ProductTitle);
}

TEST_F(BrowserPanel, PopupsAndNewTabsAreCancelledOtherDispositionsAllowed) {
    ASSERT_TRUE(browser.events.beforePopup);
    // Each disposition value from 0 to 9 is cast and offered. Only values 3 to 6 are cancelled;
    // every other value lets the popup through.
    for (int d = 0; d <= 9; ++d) {
        const bool cancel = browser.events.beforePopup(QStringLiteral("https://x.example/"),
                                                       static_cast<WindowOpenDisposition>(d));
        EXPECT_EQ(cancel, d >= 3 && d <= 6) << d;
    }
}

TEST_F(BrowserPanel, ContextMenuOffersDevToolsAtTheClickedPoint) {
    ASSERT_TRUE(browser.events.beforeContextMenu);
    // The menu offers exactly one item of our own, carrying command id 26508.
    const std::vector<ContextMenuItem> items = browser.events.beforeContextMenu();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].commandId, 26508);
    EXPECT_EQ(items[0].caption, QStringLiteral("Show DevTools"));

    // contextMenuCommand acts only on 26508 and opens DevTools at the point it is given. Any other
    // id leaves devToolsAt empty.
    browser.events.contextMenuCommand(1234, QPoint(1, 2));  // the browser's own commands: not ours
    EXPECT_TRUE(browser.devToolsAt.empty());
    browser.events.contextMenuCommand(26508, QPoint(40, 70));
    ASSERT_EQ(browser.devToolsAt.size(), 1u);
    EXPECT_EQ(browser.devToolsAt[0], QPoint(40, 70));
}

TEST_F(BrowserPanel, PageMessagesAreLoggedOnTheFirstChannel) {
    ASSERT_TRUE(browser.events.pageMessage);
    browser.events.pageMessage(QStringLiteral("Typing complete. Now executing the next function."));
    // Page messages go to log channel 0 with the prefix "Message.Name:" and are cut to 300
    // characters, so these 1000 characters log as 300.
    browser.events.pageMessage(QString(1000, QLatin1Char('x')));
    const QStringList lines = log.texts(0);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("Message.Name:Typing complete. Now executing the next function."));
    EXPECT_EQ(lines[1], QStringLiteral("Message.Name:") + QString(300, QLatin1Char('x')));
}

// A page cannot write lines that look like the program's own: its line breaks and control characters
// are escaped, and the whole stays one bounded line.
TEST_F(BrowserPanel, APageMessageStaysOneEscapedLine) {
    browser.events.pageMessage(QStringLiteral("hi\n[2026-01-01 09:00:00] 로그인 성공\r\x1b[31m") +
                               QString(1000, QLatin1Char('\n')));
    const QStringList lines = log.texts(0);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("Message.Name:hi\\n[2026-01-01 09:00:00] 로그인 성공\\r\\u001b[31m\\n")))
        << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QLatin1Char('\n')));
    EXPECT_LE(lines[0].size(), QStringLiteral("Message.Name:").size() + 300);
}

TEST_F(BrowserPanel, FormCreateInstallsTheRequestHook) {
    ASSERT_TRUE(browser.events.beforeResourceLoad);
    // Reset clears the store first, so the authorization read below can only have come from the
    // hook seeing a request to the ad centre's membership address.
    SessionCredentials::instance().Reset();
    browser.events.beforeResourceLoad(
        CurrentEndpoints().AdCenterHomeUrl + QStringLiteral("/api/membership"),
        {{QStringLiteral("Authorization"), QStringLiteral("Bearer from-page")}});
    EXPECT_EQ(SessionCredentials::instance().authorization(), QStringLiteral("Bearer from-page"));
}
