/*
 * Unit tests of the bid body and of reading the server's answer to it. BidBody's text is checked
 * whole through ExpectBidBody and in raw slices for compact layout and escaping. ReadBidResponse
 * runs over a table where each answer either yields the bidAmt text or throws a BidError with a
 * set message.
 */
#include "BidBodyExpect.h"
#include "bidding/BidBody.h"
#include "bidding/BidError.h"
#include "bidding/BidResponse.h"

#include <gtest/gtest.h>

#include <string>

using namespace velbrin;

namespace {

// Values in BidFields' declaration order, with a bid of 540; only the keyword differs between
// tests.
BidFields Fields(const QString& keyword) {
    return {QStringLiteral("nkw-1"),    keyword,
            QStringLiteral("1234567"),  QStringLiteral("grp-a-1"),
            QStringLiteral("cmp-a-1"),  QStringLiteral("540"),
            QStringLiteral("APPROVED"), QStringLiteral("ELIGIBLE"),
            QStringLiteral("ELIGIBLE")};
}

TEST(BidBody, MembersInOrderWithTheirValues) {
    const BidFields f = Fields(QString::fromUtf8("나이키 \"에어\" \\ 운동화"));
    const std::string body = BidBody(f).toStdString();
    velbrin::testing::ExpectBidBody(body, f);
}

TEST(BidBody, CompactAndEscaped) {
    const std::string body = BidBody(Fields(QString::fromUtf8("a\"b 신발\n"))).toStdString();
    // rfind at position 0 is a starts-with test: the quote and the newline must appear escaped
    // while the Korean letters stay raw.
    EXPECT_EQ(body.rfind("[{\"nccKeywordId\":\"nkw-1\",\"keyword\":\"a\\\"b 신발\\n\",\"customerId\":", 0),
              0u)
        << body;
    EXPECT_NE(body.find("\"bidAmt\":\"540\",\"useGroupBidAmt\":false"), std::string::npos);
    EXPECT_NE(body.find("\"managedKeyword\":{\"keyword\":\"a\\\"b 신발\\n\",\"isAdult\":false"),
              std::string::npos);
    EXPECT_NE(body.find("\"labels\":[]}]"), std::string::npos);
    // nothing between tokens: the only blanks are inside the keyword text
    std::string outsideStrings;
    bool inString = false;
    // Toggles at each quote not preceded by a backslash, keeping only the characters that lie
    // between strings.
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '"' && (i == 0 || body[i - 1] != '\\'))
            inString = !inString;
        else if (!inString)
            outsideStrings += body[i];
    }
    EXPECT_EQ(outsideStrings.find_first_of(" \n\t\r"), std::string::npos);
}

struct ResponseCase {
    const char* name;
    const char* answer;
    const char* result;  // nullptr: fails with the message below
    const char* message;
};

// A number or a string bidAmt both read back as text, and only the first element counts. Anything
// that is not a non-empty array gives the invalid-answer message; a missing, empty or null bidAmt,
// or a first element that is not an object, gives the no-bidAmt message.
const ResponseCase kResponseCases[] = {
    {"NumberEcho", R"([{"bidAmt":540}])", "540", nullptr},
    {"StringEcho", R"([{"nccKeywordId":"k","bidAmt":"530"}])", "530", nullptr},
    {"FirstElementCounts", R"([{"bidAmt":100},{"bidAmt":200}])", "100", nullptr},
    {"EmptyArray", "[]", nullptr, "Error: 응답 데이터가 유효하지 않습니다."},
    {"Object", R"({"bidAmt":540})", nullptr, "Error: 응답 데이터가 유효하지 않습니다."},
    {"TransportError", "Error: HTTP/1.1 500 Internal Server Error", nullptr,
     "Error: 응답 데이터가 유효하지 않습니다."},
    {"EmptyText", "", nullptr, "Error: 응답 데이터가 유효하지 않습니다."},
    {"EmptyBidAmt", R"([{"bidAmt":""}])", nullptr, "Error: bidAmt 값이 없습니다."},
    {"NoBidAmt", R"([{"nccKeywordId":"k"}])", nullptr, "Error: bidAmt 값이 없습니다."},
    {"NullBidAmt", R"([{"bidAmt":null}])", nullptr, "Error: bidAmt 값이 없습니다."},
    {"FirstNotObject", R"([540])", nullptr, "Error: bidAmt 값이 없습니다."},
};

class ResponseTable : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(ResponseTable, ReadsTheEcho) {
    const ResponseCase& c = GetParam();
    if (c.result) {
        EXPECT_EQ(ReadBidResponse(QString::fromUtf8(c.answer)), QString::fromUtf8(c.result));
        return;
    }
    // Only a BidError is caught, so any other exception fails the case, and a normal return
    // reaches ADD_FAILURE.
    try {
        ReadBidResponse(QString::fromUtf8(c.answer));
        ADD_FAILURE() << "no failure";
    } catch (const BidError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
    }
}

INSTANTIATE_TEST_SUITE_P(Bidding, ResponseTable, ::testing::ValuesIn(kResponseCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
