// Logins, the enigma and extend token requests, expiry, and the customer records.
#include "tests/sandbox/SandboxFixture.h"

namespace velbrin::sandbox {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::Get;
using testing::Request;
using testing::Send;
using testing::SendJson;

// Parses without throwing: a body that is not JSON becomes a discarded value, so it fails
// is_object. Any body lacking either member gives two empty strings, which then fail the size
// checks instead of crashing the test.
std::pair<std::string, std::string> Pair(const Answer& a) {
    const json j = json::parse(a.body, nullptr, false);
    if (!j.is_object() || !j.contains("token") || !j.contains("refreshToken")) return {};
    return {j["token"].get<std::string>(), j["refreshToken"].get<std::string>()};
}

using AuthTest = SandboxTest;

TEST_F(AuthTest, LoginGivesATokenPairOnlyForAdvertiserAccounts) {
    struct Case {
        std::string id, password;
        long status;
    };
    // Every 200 case, the quoted login included, must lead to the advertiser's customer id,
    // because the loop checks membership against kAdvertiserCustomerId for both.
    const Case cases[] = {{kAdvertiserLoginId, kAdvertiserPassword, 200},
                          {kQuotedLoginId, kQuotedPassword, 200},
                          {kAdvertiserLoginId, "wrong", 401},
                          {kNaverLoginId, kNaverPassword, 401},  // Naver ids sign in on the member page
                          {"nobody", "x", 401}};
    for (const Case& c : cases) {
        const json body = {{"loginId", c.id}, {"loginPwd", c.password}};
        const Answer a = SendJson("POST", url("/auth/login"), body.dump());
        EXPECT_EQ(a.status, c.status) << c.id;
        // Refused logins are only checked for their status; they carry no pair or cookie worth
        // reading.
        if (c.status != 200) continue;
        const auto [t, r] = Pair(a);
        EXPECT_GT(t.size(), 10u);
        EXPECT_GT(r.size(), 10u);
        EXPECT_EQ(getJson("/api/membership", t)["customerId"], kAdvertiserCustomerId);
        // A successful login must also set the browser session cookie, which is the one the enigma
        // request later needs.
        EXPECT_NE(a.header("Set-Cookie").find(std::string(kSessionCookieName) + "="), std::string::npos);
    }
    // A body that is not JSON is a 400, and the wrong method on the same path is a 405, not a 401.
    EXPECT_EQ(SendJson("POST", url("/auth/login"), "not json").status, 400);
    EXPECT_EQ(Get(url("/auth/login")).status, 405);
}

// Enigma trades only a session the server itself opened for a pair. No cookie and a forged cookie
// value both give 401, and other cookies in the same header are ignored.
TEST_F(AuthTest, EnigmaNeedsTheBrowserSessionCookie) {
    EXPECT_EQ(Get(url("/auth/enigma")).statusLine, "HTTP/1.1 401 Unauthorized");
    Request r;
    r.url = url("/auth/enigma?from=page");
    r.headers = {"Cookie: other=1; " + std::string(kSessionCookieName) + "=forged"};
    EXPECT_EQ(Send(r).status, 401);

    const std::string cookie = server.openBrowserSession(kNaverLoginId);
    ASSERT_FALSE(cookie.empty());
    // openBrowserSession returns an empty string for an id it does not know, so an empty cookie
    // means no session.
    EXPECT_TRUE(server.openBrowserSession("nobody").empty());
    r.headers = {"Cookie: NID_AUT=x; " + cookie};
    const Answer a = Send(r);
    ASSERT_EQ(a.status, 200);
    const auto [t, refresh] = Pair(a);
    // The pair from enigma belongs to the Naver-id customer, not the advertiser that password
    // logins reach.
    EXPECT_EQ(getJson("/api/managed-customers/me", t)["customerId"], kNaverCustomerId);
}

TEST_F(AuthTest, ExtendTradesAValidRefreshTokenForANewPair) {
    const auto pair = server.issueTokens(kAdvertiserLoginId);
    const std::string extend = url("/auth/local/extend?refreshToken=");
    // The refresh token travels in the query string; the JSON body's content plays no part in the
    // trade.
    const Answer a = SendJson("PUT", extend + pair->second, "{\"key\": \"value\"}");
    ASSERT_EQ(a.status, 200);
    const auto [t, r] = Pair(a);
    EXPECT_NE(t, pair->first);
    EXPECT_EQ(getJson("/api/membership", t)["customerId"], kAdvertiserCustomerId);

    // An unknown refresh token and a missing one both give 401, and GET on the extend path gives
    // 405.
    EXPECT_EQ(SendJson("PUT", extend + "unknown", "{}").statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(SendJson("PUT", url("/auth/local/extend"), "{}").status, 401);
    EXPECT_EQ(Get(extend + pair->second).status, 405);
}

// Uses a separate server with a 600-second lifetime, so every request here goes to
// short_lived.baseUrl(). The boundary is exclusive: at 599 seconds the token still works, and at
// exactly 600 it is expired.
TEST_F(AuthTest, TokensExpireAfterTheirLifetimeAndRefreshStillWorks) {
    Options options;
    options.tokenLifetimeSeconds = 600;
    Server short_lived(options);
    ASSERT_TRUE(short_lived.start());
    const auto pair = short_lived.issueTokens(kAdvertiserLoginId);
    const std::string me = short_lived.baseUrl() + "/api/managed-customers/me";
    EXPECT_EQ(Get(me, pair->first).status, 200);
    short_lived.advanceClock(599);
    EXPECT_EQ(Get(me, pair->first).status, 200);
    short_lived.advanceClock(1);
    const Answer expired = Get(me, pair->first);
    EXPECT_EQ(expired.statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_NE(expired.body.find("JWT_TOKEN_EXPIRED"), std::string::npos);

    const Answer renewed =
        SendJson("PUT", short_lived.baseUrl() + "/auth/local/extend?refreshToken=" + pair->second, "{}");
    // The refresh token outlives the access token it came with, and the renewed access token works
    // at once.
    EXPECT_EQ(Get(me, Pair(renewed).first).status, 200);
}

// expireAllTokens() voids every access token, the fixture's own token included, but keeps refresh
// tokens. Passing true voids the refresh tokens as well.
TEST_F(AuthTest, ExpireAllTokensKnob) {
    const auto pair = server.issueTokens(kAdvertiserLoginId);
    server.expireAllTokens();
    EXPECT_EQ(Get(url("/api/membership"), pair->first).status, 401);
    EXPECT_EQ(Get(url("/api/membership"), token).status, 401);
    const std::string extend = url("/auth/local/extend?refreshToken=") + pair->second;
    EXPECT_EQ(SendJson("PUT", extend, "{}").status, 200);  // refresh tokens survive by default
    server.expireAllTokens(true);
    EXPECT_EQ(SendJson("PUT", extend, "{}").status, 401);
}

TEST_F(AuthTest, ApiNeedsABearerToken) {
    // An empty string stands for no Authorization header at all; each other variant is sent alone.
    // Every one of them must give 401.
    for (const std::string header :
         {"", "Authorization: Bearer", "Authorization: Basic abc", "Authorization: Bearer sbx.not-a-token"}) {
        Request r;
        r.url = url("/api/ncc/campaigns?customerId=1234567");
        if (!header.empty()) r.headers.push_back(header);
        EXPECT_EQ(Send(r).statusLine, "HTTP/1.1 401 Unauthorized") << header;
    }
}

TEST_F(AuthTest, CustomerRecordsCarryTheNumberAndTheBalance) {
    const json membership = getJson("/api/membership");
    // customerId must be a JSON integer, not a quoted number.
    ASSERT_TRUE(membership["customerId"].is_number_integer());
    EXPECT_EQ(membership["customerId"], kAdvertiserCustomerId);
    // The balance set on the server shows up as account.refundableAmt in the managed-customer
    // record.
    server.setBalance(1234567);
    const json me = getJson("/api/managed-customers/me");
    EXPECT_EQ(me["customerId"], kAdvertiserCustomerId);
    ASSERT_TRUE(me["account"]["refundableAmt"].is_number_integer());
    EXPECT_EQ(me["account"]["refundableAmt"], 1234567);
}

}  // namespace
}  // namespace velbrin::sandbox
