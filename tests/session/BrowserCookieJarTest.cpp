// The mirror of the browser's cookie store and the Cookie header it rebuilds for a request.
#include "session/BrowserCookieJar.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>

using namespace velbrin;

namespace {

// The helper leaves the expiry unset. A domain with a leading dot covers subdomains, while one
// without is host-only, as the cases below show.
BrowserCookie C(const char* name, const char* value, const char* domain, const char* path = "/",
                bool secure = false) {
    BrowserCookie c;
    c.name = QString::fromUtf8(name);
    c.value = QString::fromUtf8(value);
    c.domain = QString::fromUtf8(domain);
    c.path = QString::fromUtf8(path);
    c.secure = secure;
    return c;
}

}  // namespace

// The five cookies cover a host-only cookie, a domain cookie, a path-limited cookie, a secure
// cookie and an IP host.
TEST(BrowserCookieJar, HeaderForRequestUrls) {
    BrowserCookieJar jar;
    jar.Add(C("NSI", "host-only", "atower.example.com"));
    jar.Add(C("dom", "1", ".example.com"));
    jar.Add(C("deep", "2", ".example.com", "/api/ncc"));
    jar.Add(C("sec", "3", ".example.com", "/", true));
    jar.Add(C("local", "4", "127.0.0.1"));

    struct Case {
        const char* url;
        const char* header;
    };
    // Host matching ignores case, and secure cookies go only over https. A path matches only on a
    // segment boundary: "/api/nccx" misses "/api/ncc". Longer paths come first, and other schemes
    // or unparsable text give an empty header.
    const Case cases[] = {
        {"http://atower.example.com/auth/enigma", "NSI=host-only; dom=1"},
        {"https://atower.example.com/auth/enigma", "NSI=host-only; dom=1; sec=3"},
        {"https://ATOWER.example.com/x", "NSI=host-only; dom=1; sec=3"},
        {"http://example.com/", "dom=1"},
        {"http://sub.atower.example.com/", "dom=1"},  // a host-only cookie is not sent to subdomains
        {"http://badexample.com/", ""},
        {"http://x.example.com/api/ncc/keywords", "deep=2; dom=1"},  // longer path first
        {"http://x.example.com/api/ncc", "deep=2; dom=1"},
        {"http://x.example.com/api/nccx", "dom=1"},
        {"http://127.0.0.1:8080/front", "local=4"},  // the port does not matter
        {"ftp://example.com/", ""},
        {"not a url", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jar.HeaderFor(QString::fromUtf8(c.url)), QString::fromUtf8(c.header)) << c.url;
}

TEST(BrowserCookieJar, ReplacesRemovesAndDropsExpired) {
    BrowserCookieJar jar;
    const QString url = QStringLiteral("http://127.0.0.1/front");
    jar.Add(C("NSI", "old", "127.0.0.1"));
    jar.Add(C("b", "1", "127.0.0.1"));
    // A cookie with the same name, domain and path replaces the old one in its place, so "NSI"
    // still comes before "b".
    jar.Add(C("NSI", "new", "127.0.0.1"));  // same name, domain and path: replaced where it stood
    EXPECT_EQ(jar.Size(), 2u);
    EXPECT_EQ(jar.HeaderFor(url), QStringLiteral("NSI=new; b=1"));

    // The empty value still removes "b", so only the name, domain and path decide the match.
    BrowserCookie gone = C("b", "", "127.0.0.1");
    jar.Remove(gone);
    EXPECT_EQ(jar.HeaderFor(url), QStringLiteral("NSI=new"));

    const QDateTime now = QDateTime::currentDateTimeUtc();
    BrowserCookie expiring = C("soon", "x", "127.0.0.1");
    expiring.expires = now.addSecs(60);
    jar.Add(expiring);
    // The second argument is the time used to judge expiry: the cookie expires at now+60s, so it
    // is gone at now+61s.
    EXPECT_EQ(jar.HeaderFor(url, now), QStringLiteral("NSI=new; soon=x"));
    EXPECT_EQ(jar.HeaderFor(url, now.addSecs(61)), QStringLiteral("NSI=new"));

    jar.Clear();
    EXPECT_EQ(jar.HeaderFor(url), QString());
}

TEST(BrowserCookieJar, ExpiryIsJudgedByTheProgramsClock) {
    // With no time argument, HeaderFor judges expiry by this test clock, not the system time.
    velbrin::testing::ScopedTestClock clock(QDateTime(QDate(2024, 3, 4), QTime(11, 59)));
    BrowserCookieJar jar;
    BrowserCookie session = C("NSI", "s", "127.0.0.1");
    session.expires = QDateTime(QDate(2024, 3, 4), QTime(12, 0));
    jar.Add(session);
    const QString url = QStringLiteral("http://127.0.0.1/front");
    EXPECT_EQ(jar.HeaderFor(url), QStringLiteral("NSI=s"));
    // 60000 ms moves 11:59 to 12:00, the expiry time itself, and at that moment the cookie is
    // already dropped.
    clock.advance(60000);  // noon: expired
    EXPECT_EQ(jar.HeaderFor(url), QString());
}
