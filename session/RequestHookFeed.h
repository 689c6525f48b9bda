#pragma once
// Puts together what the browser adapter learns about one request from three places — its URL from the
// engine's request callback, the headers the page set (fetch / XMLHttpRequest) from a script in the
// page, the Cookie header from the profile's cookie store — and calls the request hook once per
// request, on the feed's own thread ("the request-hook thread"), one request at a time.
//
// The hook may block (it replays requests over the network); the engine's request never waits for it.
// Page reports are only ever attached to a request the engine itself announced with the same URL, so a
// page that reports headers it never sent changes nothing.
#include "session/RequestHook.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velbrin {

class RequestHookFeed {
  public:
    using Hook = std::function<void(const QString& url, const RequestHeaders& headers)>;
    // The Cookie header value for a URL ("" for none); called on the feed's thread.
    using CookieHeader = std::function<QString(const QString& url)>;

    // pageWait: how long a fetch/XHR request waits for the page's report of its headers before the hook
    // gets it without them.
    RequestHookFeed(Hook hook, CookieHeader cookies,
                    std::chrono::milliseconds pageWait = std::chrono::milliseconds(2000));
    // Stops the thread after the hook call in progress; requests not yet handed over are dropped.
    ~RequestHookFeed();
    RequestHookFeed(const RequestHookFeed&) = delete;
    RequestHookFeed& operator=(const RequestHookFeed&) = delete;

    // The engine is sending a request. pageReports: a fetch/XHR whose page-set headers the page reports.
    void RequestSeen(const QString& url, bool pageReports);
    // The page reports a fetch/XHR it is about to send with these headers.
    void PageReported(const QString& url, RequestHeaders headers);

    // True once nothing waits and no hook call runs (false after the timeout).
    bool WaitIdle(std::chrono::milliseconds timeout);

    // Header names a page cannot set on its requests (the browser drops them): reports carrying them
    // are taken without them.
    static bool PageMaySetHeader(const QString& name);

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        QString url;
        RequestHeaders headers;
        bool awaitingReport = false;
        Clock::time_point deadline;
    };
    struct Report {
        QString url;
        RequestHeaders headers;
        Clock::time_point expires;
    };
    static constexpr std::size_t MaxReports = 256;  // a page cannot make the feed grow without end

    void Run();

    const Hook hook_;
    const CookieHeader cookies_;
    const std::chrono::milliseconds pageWait_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Pending> pending_;
    std::deque<Report> reports_;
    bool stop_ = false;
    bool calling_ = false;
    std::thread thread_;  // last: starts when everything above exists
};

}  // namespace velbrin
