#pragma once
// A copy of the browser profile's cookies, kept to rebuild the Cookie header a request carries: the
// engine's request callback does not show request headers, so the adapter mirrors its cookie store.
// Written on the UI thread, read on the request-hook thread.
#include "common/Clock.h"

#include <QDateTime>
#include <QString>
#include <mutex>
#include <vector>

namespace velbrin {

struct BrowserCookie {
    QString name;
    QString value;
    QString domain;  // ".example.com": the domain and its subdomains; "example.com": that host only
    QString path = QStringLiteral("/");
    bool secure = false;
    QDateTime expires;  // invalid: a session cookie
};

class BrowserCookieJar {
  public:
    // Adds the cookie, replacing one with the same name, domain and path.
    void Add(const BrowserCookie& cookie);
    void Remove(const BrowserCookie& cookie);
    void Clear();
    std::size_t Size() const;

    // The Cookie header value a request to the URL carries ("a=1; b=2"), "" when none: host and domain
    // match, path match, secure cookies only over https, expired ones left out; longer paths first,
    // then the order they were set in.
    QString HeaderFor(const QString& url, const QDateTime& now = CurrentClock().now()) const;

  private:
    mutable std::mutex lock_;
    std::vector<BrowserCookie> cookies_;  // in the order they were first set
};

}  // namespace velbrin
