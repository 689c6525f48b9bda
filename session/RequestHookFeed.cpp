/*
 * Runs the request hook on its own thread, pairing each request the engine announced with the
 * headers the page reported for it. RequestSeen and PageReported, called from other threads, only
 * change the pending and reports queues under lock_ and then notify changed_. Run takes the first
 * pending entry that is no longer waiting or whose deadline passed, adds the Cookie header, and
 * calls the hook with the lock released. calling_ marks that call so that WaitIdle sees it.
 * Reports and waiting requests are matched by exact URL, and both give up pageWait_ after they
 * arrived.
 */
#include "session/RequestHookFeed.h"

#include <algorithm>
#include <optional>

namespace velbrin {

RequestHookFeed::RequestHookFeed(Hook hook, CookieHeader cookies, std::chrono::milliseconds pageWait)
    : hook_(std::move(hook)), cookies_(std::move(cookies)), pageWait_(pageWait), thread_([this] { Run(); }) {}

// stop_ is set under the lock so Run cannot miss it between its check and its wait. join then
// waits out any hook call in progress.
RequestHookFeed::~RequestHookFeed() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool RequestHookFeed::PageMaySetHeader(const QString& name) {
    // Example: " Sec-Fetch-Mode" becomes "sec-fetch-mode" and is refused by the prefix test.
    const QString n = name.trimmed().toLower();
    static const char* const forbidden[] = {"cookie",         "cookie2", "host",   "connection",
                                            "content-length", "origin",  "referer"};
    for (const char* f : forbidden)
        if (n == QLatin1String(f)) return false;
    return !n.startsWith(QLatin1String("proxy-")) && !n.startsWith(QLatin1String("sec-"));
}

void RequestHookFeed::RequestSeen(const QString& url, bool pageReports) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard guard(lock_);
        Pending p{url, {}, false, now};
        // A matching report must have the same URL and must not have expired. find_if takes the
        // oldest, so two reports for one URL are used in arrival order.
        const auto report = std::find_if(reports_.begin(), reports_.end(), [&url, now](const Report& r) {
            return r.url == url && r.expires > now;
        });
        if (report != reports_.end()) {
            p.headers = std::move(report->headers);
            reports_.erase(report);
        } else if (pageReports) {
            p.awaitingReport = true;
            p.deadline = now + pageWait_;
        }
        pending_.push_back(std::move(p));
    }
    changed_.notify_all();
}

void RequestHookFeed::PageReported(const QString& url, RequestHeaders headers) {
    // Headers a page cannot set are dropped before the report is stored or attached.
    std::erase_if(headers, [](const RequestHeader& h) { return !PageMaySetHeader(h.name); });
    {
        std::lock_guard guard(lock_);
        const auto waiting = std::find_if(pending_.begin(), pending_.end(), [&url](const Pending& p) {
            return p.awaitingReport && p.url == url;
        });
        if (waiting != pending_.end()) {
            waiting->headers = std::move(headers);
            waiting->awaitingReport = false;
        } else {
            // The report came first: it waits for the engine's announcement of the same request.
            if (reports_.size() >= MaxReports) reports_.pop_front();
            reports_.push_back({url, std::move(headers), Clock::now() + pageWait_});
        }
    }
    changed_.notify_all();
}

bool RequestHookFeed::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    // The predicate is checked under the lock. Run notifies after every hook call, so the wait
    // ends as soon as the last call finishes.
    return changed_.wait_for(guard, timeout, [this] { return pending_.empty() && !calling_; });
}

void RequestHookFeed::Run() {
    std::unique_lock guard(lock_);
    while (!stop_) {
        const Clock::time_point now = Clock::now();
        // Expired reports are dropped on every pass, so a report whose request never comes stays
        // at most pageWait_.
        std::erase_if(reports_, [now](const Report& r) { return r.expires <= now; });

        // The first ready entry is taken, even if an earlier one is still waiting, so the hook may
        // see requests out of arrival order.
        const auto ready = std::find_if(pending_.begin(), pending_.end(), [now](const Pending& p) {
            return !p.awaitingReport || p.deadline <= now;
        });
        if (ready != pending_.end()) {
            Pending request = std::move(*ready);
            pending_.erase(ready);
            calling_ = true;
            // Unlocking lets RequestSeen and PageReported carry on while the hook blocks.
            guard.unlock();
            try {
                // The page's own headers first, then the Cookie header the browser adds.
                const QString cookie = cookies_ ? cookies_(request.url) : QString();
                if (!cookie.isEmpty()) request.headers.push_back({QStringLiteral("Cookie"), cookie});
                if (hook_) hook_(request.url, request.headers);
            } catch (...) {
                // The hook never stops the feed.
            }
            guard.lock();
            calling_ = false;
            changed_.notify_all();
            continue;
        }

        // Sleeps until the earliest deadline or expiry, or without a time limit when none exists.
        // Any notify or spurious wakeup just rescans.
        std::optional<Clock::time_point> wake;
        for (const Pending& p : pending_)
            if (p.awaitingReport && (!wake || p.deadline < *wake)) wake = p.deadline;
        for (const Report& r : reports_)
            if (!wake || r.expires < *wake) wake = r.expires;
        if (wake)
            changed_.wait_until(guard, *wake);
        else
            changed_.wait(guard);
    }
}

}  // namespace velbrin
