#pragma once
// What the program needs from its embedded browser. The Qt WebEngine adapter in app/qt provides it;
// the window model and the engine only see this interface, so their tests use a fake.
#include "session/RequestHook.h"

#include <QPoint>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

namespace velbrin {

// The browser's own user agent (the ad-API transport sends its own).
inline const QString BrowserUserAgent = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/109.0.0.0 "
    "Safari/537.36");

// Where a navigation wants its target opened, numbered as the browser's disposition list.
enum class WindowOpenDisposition {
    Unknown = 0,
    CurrentTab = 1,
    SingletonTab = 2,
    NewForegroundTab = 3,
    NewBackgroundTab = 4,
    NewPopup = 5,
    NewWindow = 6,
    SaveToDisk = 7,
    OffTheRecord = 8,
    IgnoreAction = 9,
};

// True for the dispositions that would open another tab or window: the session stays in one browser.
bool CancelsNewWindow(WindowOpenDisposition disposition);

// The request hook's shape: full URL and header list of one request.
using RequestHookFunction = std::function<void(const QString& url, const RequestHeaders& headers)>;

struct ContextMenuItem {
    int commandId = 0;
    QString caption;
};

// What the browser tells its owner. Every member may be empty. All run on the UI thread except
// beforeResourceLoad, which runs on the browser's own request-hook thread: one thread per browser, one
// request at a time, never the UI thread, so the hook may block on the network. The engine's request
// does not wait for it.
struct BrowserEvents {
    std::function<void()> created;                                    // the browser exists now
    std::function<void(const QString& mainFrameUrl)> addressChanged;  // any frame navigated
    std::function<void(const QString& url, bool ok)> loadFinished;    // the main frame finished loading
    std::function<void(const QString& name)> pageMessage;             // a message from the page
    // A popup or a navigation that wants another tab or window; true cancels it.
    std::function<bool(const QString& targetUrl, WindowOpenDisposition disposition)> beforePopup;
    // Items appended to the browser's own context menu, asked each time the menu opens.
    std::function<std::vector<ContextMenuItem>()> beforeContextMenu;
    // One of those items was chosen; `at` is where the menu was opened (view coordinates).
    std::function<void(int commandId, const QPoint& at)> contextMenuCommand;
    // Each request the browser sends, with its full URL and its header list (name and value, in the
    // order the browser gives them). The request proceeds whatever this does; it must not throw.
    RequestHookFunction beforeResourceLoad;
};

class Browser {
  public:
    virtual ~Browser() = default;

    // Replaces the event handlers; call before CreateBrowser.
    virtual void setEvents(BrowserEvents events) = 0;

    // Starts creating the browser in its host panel; false when the engine refuses now (retry later).
    virtual bool CreateBrowser() = 0;
    virtual bool Initialized() const = 0;

    // Loads an address in the main frame.
    virtual void LoadUrl(const QString& url) = 0;
    // The main frame's current address.
    virtual QString CurrentUrl() const = 0;
    // Runs a script in the main frame of the current page without waiting for it. `done`, when given,
    // receives the script's completion value on the UI thread (an invalid QVariant for none or an
    // error). scriptUrl and startLine name the source for the page's error messages where the engine
    // supports it.
    virtual void ExecuteJavaScript(const QString& code, const QString& scriptUrl = {}, int startLine = 0,
                                   std::function<void(const QVariant&)> done = {}) = 0;
    // Opens the developer tools, inspecting the element at a point of the view.
    virtual void ShowDevTools(const QPoint& at) = 0;
    // Frees the page, its view and their engine processes (and with them the browser's cookies) until
    // CreateBrowser makes them again; Initialized is false meanwhile. Engines that cannot, keep them.
    virtual void ReleaseEngine() {}
};

}  // namespace velbrin
