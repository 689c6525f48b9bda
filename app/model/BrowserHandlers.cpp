// The browser panel of page 0: address bar, creation retry and the browser's events.
#include "app/model/TForm3.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/OutsideText.h"
#include "session/RequestHook.h"

namespace velbrin {

namespace {

constexpr qsizetype kPageMessageMax = 300;  // one log line, not a page's whole dump

}  // namespace

void TForm3::InstallBrowserEvents() {
    if (!browser_) return;
    BrowserEvents events;
    // Runs on the browser's request-hook thread: the hook itself catches everything.
    events.beforeResourceLoad = &Chromium1BeforeResourceLoad;
    events.created = [this] { RunHandler([this] { Chromium1AfterCreated(); }); };
    events.addressChanged = [this](const QString& url) {
        RunHandler([this, url] { Chromium1AddressChange(url); });
    };
    events.beforePopup = [this](const QString& url, WindowOpenDisposition disposition) {
        return Chromium1BeforePopup(url, disposition);
    };
    events.beforeContextMenu = [this] { return Chromium1BeforeContextMenu(); };
    events.contextMenuCommand = [this](int id, const QPoint& at) {
        RunHandler([this, id, at] { Chromium1ContextMenuCommand(id, at); });
    };
    events.pageMessage = [this](const QString& name) {
        RunHandler([this, name] { Chromium1ProcessMessageReceived(name); });
    };
    browser_->setEvents(std::move(events));
}

void TForm3::GoBtnClick() {
    if (browser_) browser_->LoadUrl(CurrentEndpoints().MemberLoginUrl);
}

void TForm3::Button8Click() {
    if (browser_) browser_->LoadUrl(AddressEdt.text());
}

void TForm3::ChromeInitTimerTimer() {
    ChromeInitTimer.stop();
    if (!browser_) return;
    if (!browser_->CreateBrowser() && !browser_->Initialized()) ChromeInitTimer.start();
}

void TForm3::Chromium1AfterCreated() {
    Caption.setText(ProductTitle);
    AddressPnl.setEnabled(true);
}

void TForm3::Chromium1AddressChange(const QString& mainFrameUrl) {
    AddressEdt.setText(browser_ ? browser_->CurrentUrl() : mainFrameUrl);
}

bool TForm3::Chromium1BeforePopup(const QString&, WindowOpenDisposition disposition) {
    return CancelsNewWindow(disposition);
}

std::vector<ContextMenuItem> TForm3::Chromium1BeforeContextMenu() {
    return {{ShowDevToolsCommand, QStringLiteral("Show DevTools")}};
}

void TForm3::Chromium1ContextMenuCommand(int commandId, const QPoint& at) {
    if (commandId == ShowDevToolsCommand && browser_) browser_->ShowDevTools(at);
}

void TForm3::Chromium1ProcessMessageReceived(const QString& name) {
    // The page writes this text: one escaped line, so it cannot add lines that look like the program's.
    logw(QStringLiteral("Message.Name:") + OutsideText(name, kPageMessageMax), LogChannel::Main);
}

}  // namespace velbrin
