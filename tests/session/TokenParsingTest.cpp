#include "session/TokenParsing.h"

#include <gtest/gtest.h>

using namespace velbrin;

namespace {

struct PairCase {
    const char* answer;
    const char* token;
    const char* refreshToken;
};

}  // namespace

TEST(ParseTokenPair, TakesStringMembersOnly) {
    const PairCase cases[] = {
        {R"({"token":"abc","refreshToken":"def"})", "abc", "def"},
        {R"({"token":"abc"})", "abc", ""},
        {R"({"refreshToken":"def","other":1})", "", "def"},
        {R"({"token":12345,"refreshToken":null})", "", ""},  // other types are ignored
        {R"({"token":{"a":"b"},"refreshToken":["x"]})", "", ""},
        {R"({"code":401,"message":"expired"})", "", ""},  // an error object
        {R"({"token":"토큰 값"})", "토큰 값", ""},
        {"not json at all", "", ""},
        {"Error: HTTP/1.1 401 Unauthorized", "", ""},
        {"", "", ""},
    };
    for (const PairCase& c : cases) {
        const TokenPair pair = ParseTokenPair(QString::fromUtf8(c.answer));
        EXPECT_EQ(pair.token, QString::fromUtf8(c.token)) << c.answer;
        EXPECT_EQ(pair.refreshToken, QString::fromUtf8(c.refreshToken)) << c.answer;
    }
}

TEST(ParseTokenPair, JsonThatIsNotAnObjectIsAWrongTypeError) {
    for (const char* answer : {"[1,2]", "42", R"("token")", "true", "false", "null", R"([{"token":"abc"}])"})
        EXPECT_THROW(ParseTokenPair(QString::fromUtf8(answer)), JsonWrongType) << answer;
}

TEST(ParseLoginTokens, StrictReadOrTheFailurePair) {
    const PairCase cases[] = {
        {R"({"token":"abc","refreshToken":"def"})", "abc", "def"},
        {R"({"refreshToken":"def","token":"abc","x":[1]})", "abc", "def"},
        {R"({"token":"abc"})", "Error: Value 'refreshToken' not found", "ERR"},  // token read, still the pair
        {R"({"refreshToken":"def"})", "Error: Value 'token' not found", "ERR"},
        {R"({"token":{"x":1},"refreshToken":"def"})", "Error: Value 'token' is not a text", "ERR"},
        {R"({"token":123,"refreshToken":"def"})", "123", "def"},  // a number read as text
        {"<html>login</html>", "Error: Invalid JSON format", "ERR"},
        {"", "Error: Invalid JSON format", "ERR"},
        {R"(["abc","def"])", "Error: Invalid JSON object", "ERR"},
        {"7", "Error: Invalid JSON object", "ERR"},
    };
    for (const PairCase& c : cases) {
        const TokenPair pair = ParseLoginTokens(QString::fromUtf8(c.answer));
        EXPECT_EQ(pair.token, QString::fromUtf8(c.token)) << c.answer;
        EXPECT_EQ(pair.refreshToken, QString::fromUtf8(c.refreshToken)) << c.answer;
    }
}

TEST(ParseCustomerId, NumberMemberAsDecimalText) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"customerId":1234567})", "1234567"},
        {R"({"customerId":9007199254740993})", "9007199254740993"},  // beyond a double's exact range
        {R"({"customerId":1234567.0})", "1234567"},
        {R"({"customerId":12.5})", ""},       // not a customer number
        {R"({"customerId":"1234567"})", ""},  // a string is not taken
        {R"({"customerId":null})", ""},
        {R"({"account":{"customerId":1}})", ""},  // only the top level counts
        {R"({})", ""},
        {"Error: HTTP/1.1 401 Unauthorized", ""},
    };
    for (const auto& [answer, expected] : cases)
        EXPECT_EQ(ParseCustomerId(QString::fromUtf8(answer)), QString::fromUtf8(expected)) << answer;
}

TEST(ParseCustomerId, JsonThatIsNotAnObjectIsAWrongTypeError) {
    EXPECT_THROW(ParseCustomerId(QStringLiteral("[1234567]")), JsonWrongType);
    EXPECT_THROW(ParseCustomerId(QStringLiteral("1234567")), JsonWrongType);
}
