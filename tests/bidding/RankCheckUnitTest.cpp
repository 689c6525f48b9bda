/*
 * Table tests of the pure helpers behind the rank check. EncodeQueryValue, PreviewUrl and
 * ChannelAlias build the impression-preview address, FindOwnAdRank turns a preview answer and a
 * host into a rank, an ad count and a retry value, and Fmt formats log lines. The parameterized
 * tests run each row under a LogCapture, so they can also check which channel got which lines.
 */
#include "bidding/LogFormat.h"
#include "bidding/OwnAdRank.h"
#include "bidding/PreviewUrl.h"
#include "common/SharedState.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using namespace velbrin;

namespace {

struct EncodeCase {
    const char* text;
    const char* encoded;
};

// Letters, digits and !$'()*-.@_ pass unchanged and a space becomes '+'. Query delimiters, '~',
// '"', ',', ';' and ':' become %XX escapes, and non-ASCII text becomes UTF-8 escapes.
const EncodeCase kEncodeCases[] = {
    {"shoes", "shoes"},
    {"red shoes", "red+shoes"},
    {"신발", "%EC%8B%A0%EB%B0%9C"},
    {"나이키 운동화", "%EB%82%98%EC%9D%B4%ED%82%A4+%EC%9A%B4%EB%8F%99%ED%99%94"},
    {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
    {"a&b=c+d#e%f/g?h", "a%26b%3Dc%2Bd%23e%25f%2Fg%3Fh"},
    {"\"q\"~,;:", "%22q%22%7E%2C%3B%3A"},
    {"", ""},
};

TEST(PreviewQuery, EncodesQueryValues) {
    for (const auto& c : kEncodeCases)
        EXPECT_EQ(EncodeQueryValue(QString::fromUtf8(c.text)), QString::fromLatin1(c.encoded)) << c.text;
}

// An empty region gives regionalCode 09680101, and device "PC" gives the PC alias. The base is
// joined to the path as given.
TEST(PreviewQuery, UrlWithChannelAliasAndRegion) {
    const QString base = QStringLiteral("https://gw.example");
    EXPECT_EQ(PreviewUrl(base, QString::fromUtf8("나이키 운동화"), QString(), QStringLiteral("PC")),
              QStringLiteral("https://gw.example/api/ncc/impression-preview/power-link?keyword="
                             "%EB%82%98%EC%9D%B4%ED%82%A4+%EC%9A%B4%EB%8F%99%ED%99%94"
                             "&regionalCode=09680101&channelAlias=naver.search.pc.pl"));
    EXPECT_EQ(PreviewUrl(base, QStringLiteral("x"), QStringLiteral("01010101"), QStringLiteral("MOBILE")),
              QStringLiteral("https://gw.example/api/ncc/impression-preview/power-link?keyword=x"
                             "&regionalCode=01010101&channelAlias=mnaver.tab.m.all"));
    // an edited region cell cannot add parameters of its own
    EXPECT_TRUE(PreviewUrl(base, QStringLiteral("x"), QStringLiteral("1&channelAlias=y"), QString())
                    .contains(QStringLiteral("regionalCode=1%26channelAlias%3Dy&")));
}

TEST(PreviewQuery, OnlyExactMobileSelectsTheMobileChannel) {
    EXPECT_EQ(ChannelAlias(QStringLiteral("MOBILE")), QStringLiteral("mnaver.tab.m.all"));
    // Only the exact text "MOBILE" picks mobile; case, a leading space and the drop-down's
    // combined text all fall back to PC.
    for (const char* device : {"Mobile", "mobile", "PC", "", "PC/Mobile선택", " MOBILE"})
        EXPECT_EQ(ChannelAlias(QString::fromUtf8(device)), QStringLiteral("naver.search.pc.pl")) << device;
}

// previousRetry is fed into FindOwnAdRank. rank, adCount and retry are the expected results, and
// logsError asks for exactly one "Error: " line on channel 2.
struct FindCase {
    const char* name;
    const char* answer;
    const char* host;
    int previousRetry;
    int rank, adCount, retry;
    bool logsError;
};

// Host matching is case-sensitive and allows a prefix before the host, and an empty host matches
// only an empty display_url. The count is the array length even past the first match. Unreadable
// answers give rank 0, count 0, retry -400 and one error line. A captcha, as JSON or as plain
// text, gives -4 with no line and keeps the previous retry. A readable answer sets retry to 0.
const FindCase kFindCases[] = {
    {"ExactHost", R"([{"display_url":"a.com"},{"display_url":"shop.example.com"}])", "shop.example.com", 0, 2,
     2, 0, false},
    {"PrefixedHostMatches", R"([{"display_url":"m.shop.example.com"}])", "shop.example.com", 0, 1, 1, 0,
     false},
    {"CaseDiffersDoesNotMatch", R"([{"display_url":"Shop.Example.com"}])", "shop.example.com", 0, 0, 1, 0,
     false},
    {"FirstMatchWins", R"([{"display_url":"x.com"},{"display_url":"own.kr"},{"display_url":"own.kr"}])",
     "own.kr", 0, 2, 3, 0, false},
    {"NotShown", R"([{"display_url":"x.com"},{"display_url":"y.com"}])", "own.kr", 0, 0, 2, 0, false},
    {"EmptyArray", "[]", "own.kr", 0, 0, 0, 0, false},
    {"EmptyHostMatchesOnlyEmptyUrl", R"([{"display_url":"x.com"},{"display_url":""}])", "", 0, 2, 2, 0,
     false},
    {"EmptyHostNoEmptyUrl", R"([{"display_url":"x.com"}])", "", 0, 0, 1, 0, false},
    {"ObjectIsRetried", R"({"display_url":"own.kr"})", "own.kr", 0, 0, 0, -400, true},
    {"TransportErrorIsRetried", "Error: HTTP/1.1 500 Internal Server Error", "own.kr", 0, 0, 0, -400, true},
    {"ElementWithoutDisplayUrlIsRetried", R"([{"url":"own.kr"}])", "own.kr", 0, 0, 0, -400, true},
    {"NonStringDisplayUrlIsRetried", R"([{"display_url":5}])", "own.kr", 0, 0, 0, -400, true},
    {"MatchBeforeBrokenElementCounts", R"([{"display_url":"own.kr"},7])", "own.kr", 0, 1, 2, 0, false},
    {"CaptchaEndsAtOnce", "{\"message\":\"need to check captcha\"}", "own.kr", 0, -4, 0, 0, false},
    {"CaptchaKeepsRetryOfTheAttemptBefore", "need to check captcha", "own.kr", -400, -4, 0, -400, false},
    {"ReadableAnswerClearsRetry", R"([{"display_url":"own.kr"}])", "own.kr", -400, 1, 1, 0, false},
};

class FindOwnAdTable : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindOwnAdTable, RankCountRetry) {
    const FindCase& c = GetParam();
    // Each case gets its own capture, so the lines of one case cannot be counted in another.
    velbrin::testing::LogCapture log;
    const OwnAdRank r = FindOwnAdRank(QString::fromUtf8(c.answer), QString::fromUtf8(c.host),
                                      LogChannel::Favorites, c.previousRetry);
    EXPECT_EQ(r.rank, c.rank);
    EXPECT_EQ(r.adCount, c.adCount);
    EXPECT_EQ(r.retry, c.retry);
    const QStringList errors = log.texts(2);
    if (c.logsError) {
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Error: ")));
    } else {
        // Cases without an error must leave no line on any channel.
        EXPECT_TRUE(log.lines().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Bidding, FindOwnAdTable, ::testing::ValuesIn(kFindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindOwnAd, NonArrayMessageAndDebugLines) {
    velbrin::testing::LogCapture log;
    FindOwnAdRank(QStringLiteral("{}"), QStringLiteral("own.kr"), LogChannel::MultiGroup);
    // A non-array answer logs on the channel it was given, here MultiGroup, read as channel 1.
    EXPECT_EQ(log.texts(1), QStringList{QStringLiteral("Error: Invalid JSON format.400")});

    log.clear();
    DebugMode = true;
    // With DebugMode on, one FinalUrl line is logged per element up to and including the match,
    // and the third element is never looked at.
    FindOwnAdRank(QStringLiteral(R"([{"display_url":"x.com"},{"display_url":"own.kr"},{"display_url":"z"}])"),
                  QStringLiteral("own.kr"), LogChannel::MultiGroup);
    DebugMode = false;
    // checked elements only, on the main channel
    EXPECT_EQ(log.texts(0), (QStringList{QStringLiteral("FinalUrl: x.com   === findurl: own.kr"),
                                         QStringLiteral("FinalUrl: own.kr   === findurl: own.kr")}));
    // Debug lines go to Main, even though the call names MultiGroup.
    EXPECT_TRUE(log.texts(1).isEmpty());
}

TEST(FindOwnAd, KoreanDisplayUrl) {
    const OwnAdRank r = FindOwnAdRank(QString::fromUtf8(R"([{"display_url":"www.한글.kr"}])"),
                                      QString::fromUtf8("한글.kr"), LogChannel::Main);
    EXPECT_EQ(r.rank, 1);
}

TEST(LogFormat, PrintfStyle) {
    // Each %s takes the next argument, and text put in is not scanned again. %% gives %.
    EXPECT_EQ(Fmt(u"[%s] %d%%", {QStringLiteral("a%sb"), QStringLiteral("7")}), QStringLiteral("[a%sb] 7%"));
    // Five signs give two pairs, and the last lone sign is kept: "%%%".
    EXPECT_EQ(Fmt(u"%%%%%"), QStringLiteral("%%%"));
    // A %s with no argument left gives nothing, and an unknown conversion like %x stays as
    // written.
    EXPECT_EQ(Fmt(u"%s-%s", {QStringLiteral("x")}), QStringLiteral("x-"));
    EXPECT_EQ(Fmt(u"50%x"), QStringLiteral("50%x"));
}

}  // namespace
