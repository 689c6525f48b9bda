#include "app/qt/WebEngineBrowser.h"

#include "app/qt/KoreanLanguage.h"

#include <nlohmann/json.hpp>

#include <QContextMenuEvent>
#include <QMenu>
#include <QNetworkCookie>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <utility>

namespace velbrin {

namespace {

// Wraps fetch and XMLHttpRequest in every document before its own scripts run and reports each request's
// URL and page-set headers on the console, behind the tag. Everything it uses is taken at document
// creation, so page scripts replacing console, JSON or URL later neither see the tag nor stop reports.
const char kRequestReportScript[] = R"JS((function () {
  'use strict';
  var tag = '@TAG@';
  var send = console.log.bind(console);
  var stringify = JSON.stringify;
  var URLCtor = URL, HeadersCtor = window.Headers, RequestCtor = window.Request;
  var isArray = Array.isArray, keys = Object.keys;
  function absolute(url) {
    try {
      var u = new URLCtor(String(url), document.baseURI);
      u.hash = '';
      return /^https?:$/i.test(u.protocol) ? u.href : null;
    } catch (e) { return null; }
  }
  function report(url, headers) {
    var href = absolute(url);
    if (href) { try { send(tag + stringify({u: href, h: headers})); } catch (e) {} }
  }
  function addAll(list, source) {
    if (!source) return;
    if (HeadersCtor && source instanceof HeadersCtor) {
      source.forEach(function (value, name) { list[list.length] = [String(name), String(value)]; });
    } else if (isArray(source)) {
      for (var i = 0; i < source.length; i++)
        if (source[i] && source[i].length >= 2) list[list.length] = [String(source[i][0]), String(source[i][1])];
    } else if (typeof source === 'object') {
      var names = keys(source);
      for (var j = 0; j < names.length; j++) list[list.length] = [names[j], String(source[names[j]])];
    }
  }
  var fetch0 = window.fetch;
  if (typeof fetch0 === 'function') {
    window.fetch = function fetch(input, init) {
      try {
        var list = [];
        var request = RequestCtor && input instanceof RequestCtor;
        if (init && init.headers !== undefined) addAll(list, init.headers);
        else if (request) addAll(list, input.headers);
        report(request ? input.url : input, list);
      } catch (e) {}
      return fetch0.apply(this, arguments);
    };
  }
  var XHR = window.XMLHttpRequest;
  if (XHR) {
    var calls = new WeakMap();
    var open0 = XHR.prototype.open, set0 = XHR.prototype.setRequestHeader, send0 = XHR.prototype.send;
    XHR.prototype.open = function open(method, url) {
      try { calls.set(this, {url: url, headers: []}); } catch (e) {}
      return open0.apply(this, arguments);
    };
    XHR.prototype.setRequestHeader = function setRequestHeader(name, value) {
      try { var c = calls.get(this); if (c) c.headers[c.headers.length] = [String(name), String(value)]; } catch (e) {}
      return set0.apply(this, arguments);
    };
    XHR.prototype.send = function send() {
      try { var c = calls.get(this); if (c) report(c.url, c.headers); } catch (e) {}
      return send0.apply(this, arguments);
    };
  }
})();
)JS";

QString NewReportTag() {
    QString tag = QStringLiteral("velbrin-request:");
    for (int i = 0; i < 4; ++i)
        tag +=
            QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, QLatin1Char('0'));
    return tag + QLatin1Char(':');
}

// One form for URLs from both sides, so that the page's and the engine's spelling of a URL compare equal.
QString CanonicalUrl(const QString& url) {
    return QUrl(url).adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

BrowserCookie FromNetworkCookie(const QNetworkCookie& c) {
    BrowserCookie out;
    out.name = QString::fromUtf8(c.name());
    out.value = QString::fromUtf8(c.value());
    out.domain = c.domain();
    out.path = c.path().isEmpty() ? QStringLiteral("/") : c.path();
    out.secure = c.isSecure();
    if (!c.isSessionCookie()) out.expires = c.expirationDate();
    return out;
}

WindowOpenDisposition DispositionOf(QWebEngineNewWindowRequest::DestinationType destination) {
    switch (destination) {
        case QWebEngineNewWindowRequest::InNewTab:
            return WindowOpenDisposition::NewForegroundTab;
        case QWebEngineNewWindowRequest::InNewBackgroundTab:
            return WindowOpenDisposition::NewBackgroundTab;
        case QWebEngineNewWindowRequest::InNewDialog:
            return WindowOpenDisposition::NewPopup;
        case QWebEngineNewWindowRequest::InNewWindow:
            return WindowOpenDisposition::NewWindow;
    }
    return WindowOpenDisposition::NewWindow;
}

}  // namespace

// ---- the engine's side of each request ----

class WebEngineBrowser::Interceptor : public QWebEngineUrlRequestInterceptor {
  public:
    explicit Interceptor(WebEngineBrowser& browser) : browser_(browser) {}
    // Runs on the UI thread; never blocks, never changes the request.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (!browser_.feed_) return;
        const bool pageSetsHeaders = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeXhr;
        browser_.feed_->RequestSeen(CanonicalUrl(info.requestUrl().toString(QUrl::FullyEncoded)),
                                    pageSetsHeaders);
    }

  private:
    WebEngineBrowser& browser_;
};

// ---- page: popups, console ----

class WebEngineBrowser::Page : public QWebEnginePage {
  public:
    Page(QWebEngineProfile* profile, WebEngineBrowser& browser) : QWebEnginePage(profile), browser_(browser) {
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            const QString target = request.requestedUrl().toString();
            const WindowOpenDisposition disposition = DispositionOf(request.destination());
            const bool cancel = browser_.events_.beforePopup
                                    ? browser_.events_.beforePopup(target, disposition)
                                    : CancelsNewWindow(disposition);
            // Not opened in another view either way: allowed targets stay in this one.
            if (!cancel) load(request.requestedUrl());
        });
    }

  protected:
    // Only reached when a request above was not taken: no second window is ever made.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        browser_.PageConsoleMessage(message);
    }

  private:
    WebEngineBrowser& browser_;
};

// ---- view: the context menu, and a page that stays shown ----

class WebEngineBrowser::View : public QWebEngineView {
  public:
    View(QWidget* parent, WebEngineBrowser& browser) : QWebEngineView(parent), browser_(browser) {}

  protected:
    // Another page of the window, a minimised window or a hidden panel hides the view, not the page:
    // QWebEngineView would hand the hiding on to the page, whose scripts and timers Chromium then throttles.
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        browser_.KeepPageRunning();
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu* menu = createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const QPoint at = event->pos();
        if (browser_.events_.beforeContextMenu) {
            for (const ContextMenuItem& item : browser_.events_.beforeContextMenu()) {
                QAction* action = menu->addAction(item.caption);
                const int id = item.commandId;
                connect(action, &QAction::triggered, this, [this, id, at] {
                    if (browser_.events_.contextMenuCommand) browser_.events_.contextMenuCommand(id, at);
                });
            }
        }
        menu->popup(event->globalPos());
    }

  private:
    WebEngineBrowser& browser_;
};

// ---- the browser ----

WebEngineBrowser::WebEngineBrowser(QWidget* host, QObject* parent)
    : QObject(parent), host_(host), reportTag_(NewReportTag()) {}

WebEngineBrowser::~WebEngineBrowser() {
    closing_ = true;  // the page may be hidden and discarded now
    DeletePage();
}

// The views and the page go before the profile they use; the feed's thread ends last.
void WebEngineBrowser::DeletePage() {
    delete devTools_.data();
    delete view_.data();
    delete page_;
    page_ = nullptr;
    if (profile_) profile_->setUrlRequestInterceptor(nullptr);
    delete profile_;
    profile_ = nullptr;
    interceptor_.reset();
    feed_.reset();
}

void WebEngineBrowser::ReleaseEngine() {
    if (!page_) return;
    closing_ = true;
    DeletePage();
    cookies_.Clear();  // the profile's cookies went with it
    closing_ = false;
}

void WebEngineBrowser::setEvents(BrowserEvents events) {
    std::lock_guard guard(hookLock_);
    events_ = std::move(events);
}

void WebEngineBrowser::CallRequestHook(const QString& url, const RequestHeaders& headers) {
    RequestHookFunction hook;
    {
        std::lock_guard guard(hookLock_);
        hook = events_.beforeResourceLoad;
    }
    if (hook) hook(url, headers);
}

bool WebEngineBrowser::CreateBrowser() {
    if (page_) return true;
    // The engine needs the host's window on screen; the host itself may be on a page not shown now.
    if (!host_ || !host_->window()->isVisible()) return false;

    feed_ = std::make_unique<RequestHookFeed>(
        [this](const QString& url, const RequestHeaders& headers) { CallRequestHook(url, headers); },
        [this](const QString& url) { return cookies_.HeaderFor(url); });

    // Off the record: the session's cookies and cache stay in memory and end with the process.
    profile_ = new QWebEngineProfile;
    profile_->setHttpUserAgent(BrowserUserAgent);
    profile_->setHttpAcceptLanguage(QString::fromLatin1(kBrowserLanguages));
    interceptor_ = std::make_unique<Interceptor>(*this);
    profile_->setUrlRequestInterceptor(interceptor_.get());
    QWebEngineCookieStore* store = profile_->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& c) { cookies_.Add(FromNetworkCookie(c)); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie& c) { cookies_.Remove(FromNetworkCookie(c)); });
    store->loadAllCookies();

    page_ = new Page(profile_, *this);
    QWebEngineScript reporter;
    reporter.setName(QStringLiteral("velbrin-request-report"));
    reporter.setInjectionPoint(QWebEngineScript::DocumentCreation);
    reporter.setWorldId(QWebEngineScript::MainWorld);  // page scripts' own fetch and XMLHttpRequest
    reporter.setRunsOnSubFrames(true);
    reporter.setSourceCode(
        QString::fromUtf8(kRequestReportScript).replace(QStringLiteral("@TAG@"), reportTag_));
    page_->scripts().insert(reporter);

    connect(page_, &QWebEnginePage::urlChanged, this, [this] {
        if (events_.addressChanged) events_.addressChanged(CurrentUrl());
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (events_.loadFinished) events_.loadFinished(CurrentUrl(), ok);
    });
    // The engine ignores a visibility set before the page's first load, and takes the view's then.
    connect(page_, &QWebEnginePage::loadStarted, this, [this] { KeepPageRunning(); });
    connect(page_, &QWebEnginePage::visibleChanged, this, [this] { KeepPageRunning(); });
    connect(page_, &QWebEnginePage::lifecycleStateChanged, this, [this] { KeepPageRunning(); });

    view_ = new View(host_, *this);
    view_->setPage(page_);
    if (!host_->layout()) {
        auto* layout = new QVBoxLayout(host_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    host_->layout()->addWidget(view_);
    view_->show();
    KeepPageRunning();  // a view made on a page not shown now starts hidden
    if (!pendingUrl_.isEmpty()) LoadUrl(std::exchange(pendingUrl_, QString()));

    QTimer::singleShot(0, this, [this] {
        if (events_.created) events_.created();
    });
    return true;
}

bool WebEngineBrowser::Initialized() const {
    return page_ != nullptr;
}

void WebEngineBrowser::LoadUrl(const QString& url) {
    if (!page_) {
        pendingUrl_ = url;  // the start-up's home page, asked for while creation was refused
        return;
    }
    page_->load(QUrl(url));
    KeepPageRunning();
}

void WebEngineBrowser::KeepPageRunning() {
    if (!page_ || closing_) return;
    if (!page_->isVisible()) page_->setVisible(true);
    if (page_->lifecycleState() != QWebEnginePage::LifecycleState::Active)
        page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
}

QString WebEngineBrowser::CurrentUrl() const {
    return page_ ? page_->url().toString() : QString();
}

void WebEngineBrowser::ExecuteJavaScript(const QString& code, const QString&, int,
                                         std::function<void(const QVariant&)> done) {
    if (!page_) {
        if (done) done(QVariant());
        return;
    }
    if (done)
        page_->runJavaScript(code, QWebEngineScript::MainWorld, std::move(done));
    else
        page_->runJavaScript(code, QWebEngineScript::MainWorld);
}

void WebEngineBrowser::ShowDevTools(const QPoint&) {
    // The inspected element is the one under the context menu that asked for the tools.
    if (!page_) return;
    if (!devTools_) {
        devTools_ = new QWebEngineView;
        devTools_->setAttribute(Qt::WA_DeleteOnClose);
        devTools_->setWindowTitle(QStringLiteral("DevTools"));
        devTools_->resize(1000, 700);
        auto* devPage = new QWebEnginePage(profile_, devTools_);
        devTools_->setPage(devPage);
        page_->setDevToolsPage(devPage);
    }
    page_->triggerAction(QWebEnginePage::InspectElement);
    devTools_->show();
    devTools_->raise();
}

QWebEngineView* WebEngineBrowser::view() const {
    return view_.data();
}

QWebEngineView* WebEngineBrowser::devToolsView() const {
    return devTools_.data();
}

bool WebEngineBrowser::WaitHookIdle(std::chrono::milliseconds timeout) {
    return feed_ ? feed_->WaitIdle(timeout) : true;
}

void WebEngineBrowser::PageConsoleMessage(const QString& message) {
    if (message.startsWith(reportTag_)) {
        if (!feed_) return;
        const nlohmann::json report =
            nlohmann::json::parse(message.mid(reportTag_.size()).toStdString(), nullptr, false);
        if (!report.is_object() || !report.contains("u") || !report["u"].is_string()) return;
        RequestHeaders headers;
        if (report.contains("h") && report["h"].is_array())
            for (const auto& pair : report["h"])
                if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                    headers.push_back({QString::fromStdString(pair[0].get<std::string>()),
                                       QString::fromStdString(pair[1].get<std::string>())});
        feed_->PageReported(CanonicalUrl(QString::fromStdString(report["u"].get<std::string>())),
                            std::move(headers));
        return;
    }
    if (message.startsWith(QLatin1String("velbrin-request:"))) return;  // a report without our tag: forged
    if (events_.pageMessage) events_.pageMessage(message);
}

}  // namespace velbrin
