/*
 * Table-driven checks of the text helpers: digit and number extraction, splitting on a separator
 * of one or more characters, host extraction from URLs, and strict JSON validation.
 */
#include "common/Text.h"

#include <gtest/gtest.h>

using namespace velbrin;

TEST(Text, DigitsAndNumberChars) {
    struct Case {
        const char* in;
        const char* digits;
        const char* number;
    };
    // A text with no digit reads as "0", not empty. DigitsOnly drops the sign and the dot while
    // NumberChars keeps them, so "-1.5" gives "15" and "-1.5". Both drop the comma and the
    // trailing currency sign.
    const Case cases[] = {{"-100", "100", "-100"},
                          {"", "0", "0"},
                          {"abc", "0", "0"},
                          {"1,234원", "1234", "1234"},
                          {"-1.5", "15", "-1.5"}};
    for (const Case& c : cases) {
        EXPECT_EQ(DigitsOnly(QString::fromUtf8(c.in)), QString::fromUtf8(c.digits)) << c.in;
        EXPECT_EQ(NumberChars(QString::fromUtf8(c.in)), QString::fromUtf8(c.number)) << c.in;
    }
}

TEST(Text, SplitText) {
    const auto S = [](const char* s) { return QString::fromUtf8(s); };
    // A trailing separator adds no empty last piece. A leading or doubled one does give an empty
    // piece.
    EXPECT_EQ(SplitText(S("||"), S("a^b||c^d||")), (QStringList{S("a^b"), S("c^d")}));
    EXPECT_EQ(SplitText(S("^"), S("^x")), (QStringList{QString(), S("x")}));
    // The third argument caps the number of pieces, and the last piece keeps the rest with its
    // separators.
    EXPECT_EQ(SplitText(S("^"), S("a^b^c"), 2), (QStringList{S("a"), S("b^c")}));
    EXPECT_EQ(SplitText(S("^"), S("a^^b")), (QStringList{S("a"), QString(), S("b")}));
    EXPECT_TRUE(SplitText(S("^"), QString()).isEmpty());
}

TEST(Text, UrlHost) {
    const auto S = [](const char* s) { return QString::fromUtf8(s); };
    // User info, port, path and query are cut away, even when the query holds a slash and an at
    // sign.
    EXPECT_EQ(UrlHost(S("https://user:pw@host.example.com:8443/path/x?q=a/b@c")), S("host.example.com"));
    // Without a scheme no host is found.
    EXPECT_EQ(UrlHost(S("host.example.com/path")), QString());
    // Backslashes after the scheme count as slashes.
    EXPECT_EQ(UrlHost(S("http:\\\\win.example\\dir")), S("win.example"));
    // The brackets of an IPv6 literal are stripped.
    EXPECT_EQ(UrlHost(S("http://[::1]:8080/")), S("::1"));
    EXPECT_EQ(UrlHost(S("http://a.b?x=1")), S("a.b"));
}

TEST(Text, IsValidJson) {
    for (const char* ok : {"{}", "[1,2]", "\"s\"", "12", "true", "null", " {\"a\":1} "})
        EXPECT_TRUE(IsValidJson(QString::fromUtf8(ok))) << ok;
    for (const char* bad : {"", "Error: HTTP/1.1 401 Unauthorized", "{", "[1,]", "{} x"})
        EXPECT_FALSE(IsValidJson(QString::fromUtf8(bad))) << bad;
}
