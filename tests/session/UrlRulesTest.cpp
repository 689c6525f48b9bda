/*
 * Tests the URL rules that decide which requests get the session credentials. One rule is whether
 * a URL is addressed to a base's scheme, host and port under a path prefix. The other is how the
 * refresh token is taken from an extend URL and masked for the log.
 */
#include "session/RequestHook.h"
#include "session/UrlMatch.h"

#include <gtest/gtest.h>

using namespace velbrin;

// Scheme and port must match exactly and the host ignores case. The path prefix is case-sensitive
// and must start right after the authority, yet it is a plain prefix, so "/auth/enigmaX" matches.
// The base does not count when it appears in a query, in a path, or as the start of a longer host.
// A trailing slash on the base is ignored, and an empty base or a relative URL never matches.
TEST(UrlAddressedTo, SchemeAuthorityAndPathPrefix) {
    struct Case {
        const char* url;
        const char* base;
        bool expected;
    };
    const Case cases[] = {
        {"https://atower.searchad.naver.com/auth/enigma?x=1", "https://atower.searchad.naver.com", true},
        {"https://atower.searchad.naver.com/auth/enigmaX", "https://atower.searchad.naver.com", true},
        {"https://ATOWER.searchad.naver.com/auth/enigma", "https://atower.searchad.naver.com", true},
        {"https://atower.searchad.naver.com/Auth/enigma", "https://atower.searchad.naver.com", false},
        {"https://atower.searchad.naver.com/other/auth/enigma", "https://atower.searchad.naver.com", false},
        // the base named inside another request must not count: that request would get our credentials
        {"https://evil.example/?u=atower.searchad.naver.com/auth/enigma", "https://atower.searchad.naver.com",
         false},
        {"https://evil.example/atower.searchad.naver.com/auth/enigma", "https://atower.searchad.naver.com",
         false},
        {"https://atower.searchad.naver.com.evil.example/auth/enigma", "https://atower.searchad.naver.com",
         false},
        {"http://atower.searchad.naver.com/auth/enigma", "https://atower.searchad.naver.com", false},
        // an explicit port is part of where the request goes
        {"http://127.0.0.1:4711/auth/enigma", "http://127.0.0.1:4711", true},
        {"http://127.0.0.1:4712/auth/enigma", "http://127.0.0.1:4711", false},
        {"http://127.0.0.1/auth/enigma", "http://127.0.0.1:4711", false},
        {"http://127.0.0.1:4711/auth/enigma", "http://127.0.0.1", false},
        {"http://127.0.0.1:4711/auth/enigma", "http://127.0.0.1:4711/", true},
        {"http://127.0.0.1:4711/auth/enigma", "", false},
        {"/auth/enigma", "http://127.0.0.1:4711", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlAddressedTo(QString::fromUtf8(c.url), QString::fromUtf8(c.base),
                                 QStringLiteral("/auth/enigma")),
                  c.expected)
            << c.url << " / " << c.base;
}

// The token is everything after the first "refreshToken=", taken raw. It is not cut at '&', not
// percent-decoded, and later keys come along. The key is case-sensitive, and a missing value gives
// an empty string.
TEST(RefreshTokenFromUrl, EverythingAfterTheFirstKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://a.b/auth/local/extend?refreshToken=abc.def-123", "abc.def-123"},
        {"https://a.b/auth/local/extend?refreshToken=abc&next=1", "abc&next=1"},  // not cut at '&'
        {"https://a.b/auth/local/extend?refreshToken=ab%2Bc", "ab%2Bc"},          // not decoded
        {"https://a.b/x?refreshToken=one&refreshToken=two", "one&refreshToken=two"},
        {"https://a.b/auth/local/extend?refreshToken", ""},
        {"https://a.b/auth/local/extend?refreshToken=", ""},
        {"https://a.b/auth/local/extend?RefreshToken=abc", ""},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(RefreshTokenFromUrl(QString::fromUtf8(url)), QString::fromUtf8(expected)) << url;
}

// The masked form is the first four characters, "***" and the length ("abcdefghijkl" gives 12). A
// URL without a value comes back unchanged.
TEST(RefreshTokenFromUrl, LoggedUrlHasTheTokenMasked) {
    EXPECT_EQ(
        MaskRefreshTokenInUrl(QStringLiteral("https://a.b/auth/local/extend?refreshToken=abcdefghijkl")),
        QStringLiteral("https://a.b/auth/local/extend?refreshToken=abcd***(12)"));
    EXPECT_EQ(MaskRefreshTokenInUrl(QStringLiteral("https://a.b/auth/local/extend?refreshToken")),
              QStringLiteral("https://a.b/auth/local/extend?refreshToken"));
}
