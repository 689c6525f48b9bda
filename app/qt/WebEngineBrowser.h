#pragma once
// The embedded browser on Qt WebEngine: the only code of Velbrin5 that includes QtWebEngine.
//
// Requests: the profile's request interceptor announces every request URL (UI thread); a script
// injected into every document wraps fetch and XMLHttpRequest and reports the headers the page sets,
// tagged with a per-browser secret the page cannot know; the Cookie header comes from a mirror of the
// profile's cookie store. RequestHookFeed joins the three and calls the request hook on its own thread.
//
// The page runs as a shown page whether or not its view is on screen: the sign-in drives it while the
// user works on another page of the window, and a hidden page's timers would be throttled to one tick
// a second (or stopped), so its typing and requests would not finish in the waits the sign-in gives them.
#include "session/Browser.h"
#include "session/BrowserCookieJar.h"
#include "session/RequestHookFeed.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>

class QWidget;
class QWebEngineProfile;
class QWebEngineView;

namespace velbrin {

class WebEngineBrowser : public QObject, public Browser {
    Q_OBJECT
  public:
    // host: the panel the browser fills once created.
    explicit WebEngineBrowser(QWidget* host, QObject* parent = nullptr);
    ~WebEngineBrowser() override;

    void setEvents(BrowserEvents events) override;
    bool CreateBrowser() override;
    bool Initialized() const override;
    void LoadUrl(const QString& url) override;
    QString CurrentUrl() const override;
    void ExecuteJavaScript(const QString& code, const QString& scriptUrl = {}, int startLine = 0,
                           std::function<void(const QVariant&)> done = {}) override;
    void ShowDevTools(const QPoint& at) override;
    void ReleaseEngine() override;

    QWebEngineView* view() const;
    QWebEngineView* devToolsView() const;
    // Waits until every request seen so far went through the hook (tests, and closing).
    bool WaitHookIdle(std::chrono::milliseconds timeout);

    class Page;
    class View;
    class Interceptor;

  private:
    friend class Page;
    friend class View;
    friend class Interceptor;
    void PageConsoleMessage(const QString& message);
    void CallRequestHook(const QString& url, const RequestHeaders& headers);
    void KeepPageRunning();
    void DeletePage();

    QPointer<QWidget> host_;
    BrowserEvents events_;
    std::mutex hookLock_;  // events_.beforeResourceLoad is read on the hook thread
    const QString reportTag_;
    BrowserCookieJar cookies_;
    std::unique_ptr<RequestHookFeed> feed_;
    QWebEngineProfile* profile_ = nullptr;
    std::unique_ptr<Interceptor> interceptor_;
    Page* page_ = nullptr;
    QPointer<View> view_;
    QPointer<QWebEngineView> devTools_;
    QString pendingUrl_;  // asked for before the browser existed: loaded once it does
    bool closing_ = false;
};

}  // namespace velbrin
