/*
 * Checks http::DecodeBody and http::LoggableHeaderLine from api/HttpRequest.h. DecodeBody picks
 * the codec from the Content-Type charset parameter, quoted or not and in any case, and falls back
 * to UTF-8 when the charset is missing or unknown; a leading byte-order mark is dropped.
 * LoggableHeaderLine masks the values of credential headers in header lines.
 */
#include "api/HttpRequest.h"

#include <gtest/gtest.h>

using velbrin::http::DecodeBody;

TEST(DecodeBody, ByDeclaredCharsetWithUtf8ByDefault) {
    struct Case {
        QByteArray body;
        const char* contentType;
        QString expected;
    };
    const QString korean = QStringLiteral("한글");
    // Each byte sequence must decode to the text in the third column. The empty content type and
    // the unknown charset both land on UTF-8.
    const Case cases[] = {
        {korean.toUtf8(), "application/json", korean},
        {korean.toUtf8(), "", korean},
        {korean.toUtf8(), "application/json; charset=UTF-8", korean},
        {QByteArray("\xC7\xD1\xB1\xDB"), "text/plain; charset=euc-kr", korean},
        {QByteArray("\xC7\xD1\xB1\xDB"), "text/plain;charset=\"EUC-KR\"", korean},
        {QByteArray("caf\xE9"), "text/html; charset=ISO-8859-1", QStringLiteral("café")},
        {QByteArray("\xFF\xFE\x5C\xD5\x00\xAE", 6), "text/plain; charset=utf-16", korean},
        {korean.toUtf8(), "text/plain; charset=no-such-charset", korean},
        {QByteArray("\xEF\xBB\xBF{}"), "application/json",
         QStringLiteral("{}")},  // a byte-order mark is no text
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeBody(c.body, QString::fromLatin1(c.contentType)), c.expected) << c.contentType;
}

TEST(LoggableHeaderLine, CredentialValuesAreMasked) {
    using velbrin::http::LoggableHeaderLine;
    // Only Cookie, Set-Cookie and Authorization values are masked, with names matched ignoring
    // case and in full, so "X-Set-Cookie-Count" is kept. The number in parentheses is the length
    // of the whole value: "NSI=abcdefghij" gives 14 and "Bearer tok-123456" gives 17. A cookie
    // keeps its name, Authorization keeps four characters and a missing space after the colon is
    // added.
    const std::pair<const char*, const char*> cases[] = {
        {"Set-Cookie: NSI=abcdefghij; Path=/; HttpOnly", "Set-Cookie: NSI=***(32)"},
        {"set-cookie:NSI=abcdefghij", "set-cookie: NSI=***(14)"},
        {"Authorization: Bearer tok-123456", "Authorization: Bear***(17)"},
        {"Cookie: ", "Cookie: "},
        {"Content-Type: application/json;charset=UTF-8", "Content-Type: application/json;charset=UTF-8"},
        {"X-Set-Cookie-Count: 2", "X-Set-Cookie-Count: 2"},
        {"no colon here", "no colon here"},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(LoggableHeaderLine(QString::fromUtf8(line)), QString::fromUtf8(expected)) << line;
}
