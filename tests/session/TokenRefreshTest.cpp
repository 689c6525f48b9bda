// Replay, extend and customer lookup against the sandbox's auth API.
#include "session/TokenParsing.h"
#include "session/TokenRefresh.h"
#include "tests/support/SandboxFixture.h"

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// Fixture over the sandbox. It reaches the process-wide session store and filters the recorded
// requests down to the extend endpoint, so each test can count refresh attempts apart from other
// traffic.
class TokenRefresh : public SandboxTest {
  protected:
    // This is a reference to the singleton. The test entry's state reset clears the store before
    // and after each test, so writes made through it do not carry into later tests.
    SessionCredentials& store = SessionCredentials::instance();

    // Matches on path alone, which leaves out the query, so every request to extend counts
    // whatever refresh token it carries.
    std::vector<sandbox::RecordedRequest> extendRequests() const {
        std::vector<sandbox::RecordedRequest> out;
        for (const auto& r : requests())
            if (r.path == "/auth/local/extend") out.push_back(r);
        return out;
    }
    // A store already holding a session, to see that failures leave it alone.
    void holdSession() {
        // expectHeldSession checks both values later; it does not check the cookie.
        store.SetSessionTokens(QStringLiteral("held-token"), QStringLiteral("held-refresh"));
        store.setCookie(QStringLiteral("NSI=held"));
    }
    // Authorization must still be "Bearer " plus the held token, so a failed attempt wrote neither
    // half of the pair nor the header.
    void expectHeldSession() {
        EXPECT_EQ(store.authorization(), QStringLiteral("Bearer held-token"));
        EXPECT_EQ(store.naver_token(), QStringLiteral("held-token"));
        EXPECT_EQ(store.naver_refreshToken(), QStringLiteral("held-refresh"));
    }
};

// Twenty-four characters, long enough for the refresh's own length test, but never issued by the
// sandbox, so sending it alone is refused with 401.
const QString kRefresh = QStringLiteral("refresh-token-0123456789");

}  // namespace

// The fault answers the first two extend requests with 503, so the third is the first usable
// answer. The checks show that the refresh repeats the same PUT each time and stops once a pair is
// stored.
TEST_F(TokenRefresh, ExtendStoresTheNewPairOnTheFirstUsableAnswer) {
    const auto pair = server_->issueTokens(sandbox::kAdvertiserLoginId);
    ASSERT_TRUE(pair);
    store.setAuthorization(QStringLiteral("Bearer ") + Q(pair->first));
    sandbox::Faults f;
    f.pathPrefix = "/auth/local/extend";
    f.count = 2;
    f.status = 503;
    server_->setFaults(f);

    ExtendSessionToken(Q(pair->second));

    const auto puts = extendRequests();
    // Three requests are two 503s and the success; a fourth would mean the loop went on after
    // storing.
    ASSERT_EQ(puts.size(), 3u);  // two failures, then the answer
    for (const auto& r : puts) {
        EXPECT_EQ(r.method, "PUT");
        EXPECT_EQ(r.target, "/auth/local/extend?refreshToken=" + pair->second);
        EXPECT_EQ(r.body, R"({"key": "value"})");
        EXPECT_EQ(r.header("Authorization"), "Bearer " + pair->first);
    }
    // Sandbox-issued tokens carry these prefixes, and authorization is rebuilt from the new token,
    // not kept from the one set above.
    EXPECT_TRUE(store.naver_token().startsWith(QStringLiteral("sbx.")));
    EXPECT_EQ(store.authorization(), QStringLiteral("Bearer ") + store.naver_token());
    EXPECT_TRUE(store.naver_refreshToken().startsWith(QStringLiteral("sbxr.")));
    const QStringList four = log_->texts(4);
    // The break line names attempt 2, so attempts count from zero: the failures were 0 and 1, and
    // the success was 2.
    EXPECT_EQ(four.last(), QStringLiteral(" 최신 토큰 정보 얻음.. break [2]"));
    EXPECT_TRUE(four.contains(QStringLiteral("찾은 Token: ") + MaskSecret(store.naver_token())));
    EXPECT_TRUE(four.contains(QStringLiteral("authorization: ") + MaskSecret(store.naver_token())));
    EXPECT_EQ(four.count(QStringLiteral("***********************************")), 3);
    // The masked refresh token goes to channel 0 once per attempt, three times here.
    EXPECT_EQ(log_->texts(0).count(QStringLiteral("naver_refreshToken:") + MaskSecret(Q(pair->second))), 3);
}

// Every extend request gets the case's body. An unusable body counts as a failed attempt, so the
// loop runs to its fourth and last, and the held session stays as it was.
TEST_F(TokenRefresh, UnusableAnswersAreFailedAttempts) {
    struct Case {
        const char* name;
        std::string body;
        size_t attempts;
    };
    // The first and last cases differ only in length. The 10-character body is skipped unparsed.
    // The 11-character one is parsed and, being an array rather than an object, throws
    // JsonWrongType out of the refresh after one request.
    const Case cases[] = {
        {"exactly 10 characters are not parsed", "[1,2,3,45]", 4},
        {"an error object", R"({"code":"JWT_TOKEN_EXPIRED","message":"expired"})", 4},
        {"a token of 4 characters", R"({"token":"abcd","refreshToken":"r-0123456789"})", 4},
        {"a token that is not a string", R"({"token":123456789,"refreshToken":"r-0123456789"})", 4},
        {"11 characters are parsed: not an object ends at once", "[1,2,3,4,5]", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        holdSession();
        server_->clearRequests();
        answerWithBody(c.body, "/auth/local/extend");
        // An attempts value of 1 marks the throwing case; every other case must end quietly.
        if (c.attempts == 1)
            EXPECT_THROW(ExtendSessionToken(kRefresh), JsonWrongType);
        else
            EXPECT_NO_THROW(ExtendSessionToken(kRefresh));
        // Four is the most attempts the refresh makes, which the unknown-token test also shows.
        EXPECT_EQ(extendRequests().size(), c.attempts);
        expectHeldSession();
    }
}

// No fault is set, so the sandbox itself refuses the token on each try. All four attempts log the
// 401 status line on channel 4, and none of them touches the store.
TEST_F(TokenRefresh, UnknownRefreshTokenIsRefusedFourTimes) {
    holdSession();
    ExtendSessionToken(kRefresh);  // the sandbox answers 401 to a refresh token it never issued
    EXPECT_EQ(extendRequests().size(), 4u);
    EXPECT_EQ(log_->texts(4).count(QStringLiteral("Error: HTTP/1.1 401 Unauthorized")), 4);
    expectHeldSession();
}

// Tokens under ten characters (empty, 4 and 9 here) are turned away before any request. Each gives
// exactly two log lines: the masked token and the error line carrying it masked again.
TEST_F(TokenRefresh, ShortRefreshTokenNeverReachesTheNetwork) {
    for (const QString& token : {QString(), QStringLiteral("abcd"), QStringLiteral("123456789")}) {
        log_->clear();
        ExtendSessionToken(token);
        EXPECT_EQ(log_->texts(),
                  (QStringList{QStringLiteral("naver_refreshToken:") + MaskSecret(token),
                               QStringLiteral("naver_refreshToken 오류 "
                                              ".............................................>>") +
                                   MaskSecret(token)}));
    }
    // This is checked once, after the loop, so a request from any of the three tokens would show
    // here.
    EXPECT_TRUE(requests().empty());
}

// '+', '/', "%2B" and '=' reach the target exactly as given, so the refresh neither
// percent-encodes nor decodes the token.
TEST_F(TokenRefresh, RefreshTokenIsAppendedUnencoded) {
    const QString odd = QStringLiteral("abc+def/ghi%2Bjkl=");
    ExtendSessionToken(odd);
    ASSERT_FALSE(extendRequests().empty());
    EXPECT_EQ(Q(extendRequests().front().target), QStringLiteral("/auth/local/extend?refreshToken=") + odd);
}

// Enigma replay stores a token only when it has at least five characters, even without a refresh
// token. Channel 4 gets one line for a JSON answer with no usable token, four when a token is
// stored, and none when the body is not JSON.
TEST_F(TokenRefresh, EnigmaTokenLengthBoundary) {
    struct Case {
        std::string body;
        bool stored;
        size_t channel4Lines;
    };
    const Case cases[] = {
        {R"({"token":"abcd","refreshToken":"r-0123456789"})", false, 1},
        {R"({"token":"abcde","refreshToken":"r-0123456789"})", true, 4},
        {R"({"token":"abcde"})", true, 4},  // stored with an empty refresh token
        {"<html>not json</html>", false, 0},
        {R"({"message":"no token"})", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        holdSession();
        log_->clear();
        answerWithBody(c.body, "/auth/enigma");
        ReplayEnigmaRequest(url("/auth/enigma"));
        if (c.stored) {
            EXPECT_EQ(store.authorization(), QStringLiteral("Bearer abcde"));
            EXPECT_EQ(store.naver_token(), QStringLiteral("abcde"));
        } else {
            expectHeldSession();
        }
        EXPECT_EQ(static_cast<size_t>(log_->texts(4).size()), c.channel4Lines);
        // Both counts agree, so every line the replay writes is on channel 4.
        EXPECT_EQ(static_cast<size_t>(log_->texts().size()), c.channel4Lines);
    }
}

// The replay sends the store's cookie and authorization as headers, and stores the sbx. token the
// sandbox answers with.
TEST_F(TokenRefresh, EnigmaReplaySendsTheStoredCredentials) {
    const QString cookie = Q(server_->openBrowserSession(sandbox::kNaverLoginId));
    store.setCookie(cookie);
    store.setAuthorization(QStringLiteral("Bearer page"));
    ReplayEnigmaRequest(url("/auth/enigma?x=1"));
    const auto r = lastRequest();
    EXPECT_EQ(Q(r.header("Cookie").value_or("")), cookie);
    EXPECT_EQ(r.header("Authorization"), "Bearer page");
    EXPECT_TRUE(store.naver_token().startsWith(QStringLiteral("sbx.")));
}

// Mode 0 asks /api/membership and mode 1 asks /api/managed-customers/me. Each seeded login has its
// own customer number, which the lookup stores as decimal text.
TEST_F(TokenRefresh, LookupCustomerIdAsksTheRecordOfTheLoginMode) {
    struct Case {
        int mode;
        const char* login;
        const char* path;
        std::int64_t customer;
    };
    const Case cases[] = {
        {0, sandbox::kAdvertiserLoginId, "/api/membership", sandbox::kAdvertiserCustomerId},
        {1, sandbox::kNaverLoginId, "/api/managed-customers/me", sandbox::kNaverCustomerId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        store.setAdLoginMode(c.mode);
        const auto pair = server_->issueTokens(c.login);
        ASSERT_TRUE(pair);
        store.SetSessionTokens(Q(pair->first), Q(pair->second));
        log_->clear();
        LookupCustomerId();
        EXPECT_EQ(lastRequest().path, c.path);
        EXPECT_EQ(store.CustomerId(), QString::number(c.customer));
        const QStringList zero = log_->texts(0);
        // Channel 0 gets the raw answer, holding the numeric customerId, and then the stored
        // value.
        ASSERT_EQ(zero.size(), 2);
        EXPECT_TRUE(zero[0].contains(QStringLiteral("\"customerId\":%1").arg(c.customer)));
        EXPECT_EQ(zero[1], QStringLiteral("CustomerId: %1").arg(c.customer));
    }
}

// Each step starts from a stored "999". A string customerId and a non-JSON 401 both leave the id
// empty, while a JSON array throws JsonWrongType before the id is touched.
TEST_F(TokenRefresh, LookupCustomerIdEdgeAnswers) {
    store.setCustomerId(QStringLiteral("999"));
    answerWithBody(R"({"customerId":"1234567"})", "/api/membership");
    LookupCustomerId();
    EXPECT_EQ(store.CustomerId(), QString());  // a string is not a customer number
    EXPECT_EQ(log_->texts(0).last(), QStringLiteral("CustomerId: "));

    store.setCustomerId(QStringLiteral("999"));
    // With the faults cleared, the real endpoint answers. This test never set a session, so the
    // answer is a refusal.
    server_->clearFaults();
    LookupCustomerId();  // no session: the 401 text is no JSON
    EXPECT_EQ(store.CustomerId(), QString());

    store.setCustomerId(QStringLiteral("999"));
    answerWithBody("[1234567]", "/api/membership");
    EXPECT_THROW(LookupCustomerId(), JsonWrongType);
    EXPECT_EQ(store.CustomerId(), QStringLiteral("999"));
}

// The tick needs five characters and the refresh needs ten. "abcd" stops at the tick's banner
// line. An issued pair extends once and replaces the token. "abcde" passes the tick, but the
// refresh logs its error and sends nothing.
TEST_F(TokenRefresh, TimerTickExtendsOnlyWithARefreshTokenOfFiveOrMore) {
    store.setNaverRefreshToken(QStringLiteral("abcd"));
    TimerGetTokenTimer();
    EXPECT_EQ(log_->texts(),
              QStringList{QStringLiteral("***********  TimerGetTokenTimer *****************")});
    EXPECT_TRUE(requests().empty());

    const auto pair = server_->issueTokens(sandbox::kAdvertiserLoginId);
    store.SetSessionTokens(Q(pair->first), Q(pair->second));
    TimerGetTokenTimer();
    EXPECT_EQ(extendRequests().size(), 1u);
    EXPECT_NE(store.naver_token(), Q(pair->first));

    // Five to nine characters pass the tick's test but not the refresh's own.
    store.setNaverRefreshToken(QStringLiteral("abcde"));
    server_->clearRequests();
    TimerGetTokenTimer();
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(log_->texts(0).last().startsWith(QStringLiteral("naver_refreshToken 오류")));
}

TEST_F(TokenRefresh, TimerTickLetsAWrongTypeErrorReachTheWindow) {
    store.setNaverRefreshToken(kRefresh);
    // Thirteen characters, over the ten-character threshold, so the body is parsed and rejected as
    // not an object; the tick does not catch the error.
    answerWithBody("[\"x\",\"y\",\"z\"]", "/auth/local/extend");
    EXPECT_THROW(TimerGetTokenTimer(), JsonWrongType);
}

// A mask keeps the first four characters and appends the full length: "token-abcdefgh" is 14,
// "refresh-ijklmnop" is 16 and "Bearer token-abcdefgh" is 21.
TEST_F(TokenRefresh, Button10ClickShowsTheSessionMasked) {
    store.setAdLoginMode(1);
    store.SetSessionTokens(QStringLiteral("token-abcdefgh"), QStringLiteral("refresh-ijklmnop"));
    Button10Click();
    EXPECT_EQ(log_->texts(4),
              (QStringList{
                  QStringLiteral("ADLGOIN_MODE:[1]"), QStringLiteral("naver_refreshToken:refr***(16)"),
                  QStringLiteral("naver_token:toke***(14)"), QStringLiteral("authorization:Bear***(21)")}));
}
