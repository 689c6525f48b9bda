/*
 * Keeps a mutex-guarded list of cookies and builds the Cookie header value for a URL. Add, Remove
 * and HeaderFor identify a cookie by its name, its case-insensitive domain and its path. HeaderFor
 * filters the list by scheme, expiry, domain and path, then orders the matches by path length.
 */
#include "session/BrowserCookieJar.h"

#include <QUrl>
#include <algorithm>

namespace velbrin {

namespace {

bool SameCookie(const BrowserCookie& a, const BrowserCookie& b) {
    return a.name == b.name && a.domain.compare(b.domain, Qt::CaseInsensitive) == 0 && a.path == b.path;
}

// A leading dot allows the bare domain and any subdomain; ".example.com" matches "a.example.com"
// but not "badexample.com". Without the dot only the exact host matches.
bool DomainMatches(const QString& host, const QString& domain) {
    if (domain.startsWith(QLatin1Char('.'))) {
        const QString bare = domain.mid(1);
        return host.compare(bare, Qt::CaseInsensitive) == 0 ||
               host.endsWith(domain, Qt::CaseInsensitive);  // a subdomain: "x.example.com"
    }
    return host.compare(domain, Qt::CaseInsensitive) == 0;
}

// "/a" matches "/a", "/a/" and "/a/b", not "/ab".
bool PathMatches(const QString& requestPath, const QString& cookiePath) {
    if (cookiePath.isEmpty() || requestPath == cookiePath) return true;
    if (!requestPath.startsWith(cookiePath)) return false;
    // at() is in range: requestPath starts with cookiePath and differs from it, so it is longer.
    return cookiePath.endsWith(QLatin1Char('/')) || requestPath.at(cookiePath.size()) == QLatin1Char('/');
}

}  // namespace

void BrowserCookieJar::Add(const BrowserCookie& cookie) {
    std::lock_guard guard(lock_);
    for (BrowserCookie& c : cookies_)
        if (SameCookie(c, cookie)) {
            // A cookie that is replaced keeps its place, so the list stays in first-set order.
            c = cookie;
            return;
        }
    cookies_.push_back(cookie);
}

void BrowserCookieJar::Remove(const BrowserCookie& cookie) {
    std::lock_guard guard(lock_);
    std::erase_if(cookies_, [&cookie](const BrowserCookie& c) { return SameCookie(c, cookie); });
}

void BrowserCookieJar::Clear() {
    std::lock_guard guard(lock_);
    cookies_.clear();
}

std::size_t BrowserCookieJar::Size() const {
    std::lock_guard guard(lock_);
    return cookies_.size();
}

QString BrowserCookieJar::HeaderFor(const QString& url, const QDateTime& now) const {
    const QUrl u(url);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return {};
    const QString host = u.host();
    const QString path = u.path().isEmpty() ? QStringLiteral("/") : u.path();
    const bool secure = scheme == QLatin1String("https");

    std::vector<const BrowserCookie*> sent;
    // The lock is held while the pointers into cookies_ are collected and used.
    std::lock_guard guard(lock_);
    for (const BrowserCookie& c : cookies_) {
        if (c.secure && !secure) continue;
        if (c.expires.isValid() && c.expires <= now) continue;
        if (!DomainMatches(host, c.domain) || !PathMatches(path, c.path)) continue;
        sent.push_back(&c);
    }
    // stable_sort keeps the set order among cookies whose paths have equal length.
    std::stable_sort(sent.begin(), sent.end(), [](const BrowserCookie* a, const BrowserCookie* b) {
        return a->path.size() > b->path.size();
    });
    QString header;
    for (const BrowserCookie* c : sent) {
        if (!header.isEmpty()) header += QStringLiteral("; ");
        header += c->name + QLatin1Char('=') + c->value;
    }
    return header;
}

}  // namespace velbrin
