// The login pages as a plain HTTP client sees them: the forms' controls, the member login, the
// logout. A real browser drives them in tests/app (app_browser_tests).
#include "tests/sandbox/SandboxFixture.h"

namespace velbrin::sandbox {
namespace {

using testing::Answer;
using testing::Get;
using testing::Request;
using testing::Send;

using LoginPagesTest = SandboxTest;

// Sends a form-encoded POST and adds a Cookie header only when a cookie is given.
Answer PostForm(const std::string& url, const std::string& body, const std::string& cookie = "") {
    Request r;
    r.method = "POST";
    r.url = url;
    r.body = body;
    r.headers = {"Content-Type: application/x-www-form-urlencoded"};
    if (!cookie.empty()) r.headers.push_back("Cookie: " + cookie);
    return Send(r);
}

// "NSI=value" from a Set-Cookie header.
std::string SessionCookie(const Answer& a) {
    // Keeps the text before the first ';'. A header without one comes back whole, and a missing
    // header gives an empty string.
    const std::string set = a.header("Set-Cookie");
    return set.substr(0, set.find(';'));
}

// Every page must be 200 HTML and contain each needle verbatim. The needles are exact attribute
// fragments, so a reordered attribute fails the check.
TEST_F(LoginPagesTest, PagesCarryTheControlsTheLoginScriptsLookFor) {
    struct Case {
        const char* path;
        std::vector<std::string> needles;
    };
    const Case cases[] = {
        {"/",
         {R"(id="uid" name="id")", R"(type="text" id="uid")", R"(type="password" id="upw" name="pw")",
          R"(<button type="submit" title="로그인")", "/auth/login"}},
        {"/nidlogin.login",
         {R"(type="text" id="id" name="id")", R"(type="password" id="pw" name="pw")",
          R"(type="submit" id="log.login")"}},
        {"/logout",
         {"<span", ">로그아웃</span>", ">네이버/광고플랫폼 함께 로그아웃</button>",
          ">광고홈 바로가기</button>"}},
        {"/front",
         {"/auth/enigma", "'Authorization': 'Bearer ' + pair.token", "XMLHttpRequest",
          "/auth/local/extend?refreshToken="}},
    };
    for (const Case& c : cases) {
        const Answer a = Get(url(c.path));
        EXPECT_EQ(a.status, 200) << c.path;
        EXPECT_NE(a.header("Content-Type").find("text/html"), std::string::npos) << c.path;
        for (const std::string& n : c.needles)
            EXPECT_NE(a.body.find(n), std::string::npos) << c.path << ": " << n;
    }
}

// A good Naver login redirects 302 to the decoded url parameter, but only when that is a path on
// this server. Absolute and protocol-relative targets fall back to /naver. Any failure stays on
// the page with 200, err_common and no cookie.
TEST_F(LoginPagesTest, MemberLoginSignsInNaverIdsOnly) {
    struct Case {
        std::string body;
        bool signedIn;
        std::string location;
    };
    const std::string good = std::string("id=") + kNaverLoginId + "&pw=" + kNaverPassword;
    // The credentials may come before or after the other fields, and extra fields such as mode are
    // ignored.
    const Case cases[] = {
        {"mode=form&url=%2Fnaver&" + good, true, "/naver"},
        {good + "&url=%2Ffront", true, "/front"},
        {good + "&url=https%3A%2F%2Fevil.example%2F", true, "/naver"},  // only paths on this server
        {good + "&url=%2F%2Fevil.example", true, "/naver"},
        {std::string("id=") + kNaverLoginId + "&pw=wrong", false, ""},
        {std::string("id=") + kAdvertiserLoginId + "&pw=" + kAdvertiserPassword, false,
         ""},  // not a Naver id
        {"", false, ""},
    };
    for (const Case& c : cases) {
        const Answer a = PostForm(url("/nidlogin.login"), c.body);
        if (!c.signedIn) {
            EXPECT_EQ(a.status, 200) << c.body;
            EXPECT_TRUE(a.header("Set-Cookie").empty()) << c.body;
            EXPECT_NE(a.body.find("err_common"), std::string::npos) << c.body;
            continue;
        }
        EXPECT_EQ(a.status, 302) << c.body;
        EXPECT_EQ(a.header("Location"), c.location) << c.body;
        const std::string cookie = SessionCookie(a);
        // rfind with position 0 is a prefix test: the cookie must start with NSI=.
        ASSERT_EQ(cookie.rfind("NSI=", 0), 0u) << c.body;
        Request enigma;
        enigma.url = url("/auth/enigma");
        enigma.headers = {"Cookie: " + cookie};
        // The login's cookie alone opens enigma, and the pair it gives belongs to the Naver
        // customer.
        const Answer pair = Send(enigma);
        EXPECT_EQ(pair.status, 200);
        const nlohmann::json tokens = nlohmann::json::parse(pair.body);
        EXPECT_EQ(getJson("/api/membership", tokens["token"].get<std::string>())["customerId"],
                  kNaverCustomerId);
    }
    // Without a session, /naver redirects to /front.
    EXPECT_EQ(Get(url("/naver")).status, 302);
    EXPECT_EQ(Get(url("/naver")).header("Location"), "/front");
}

TEST_F(LoginPagesTest, JointLogoutEndsTheBrowserSession) {
    const Answer login =
        PostForm(url("/nidlogin.login"), std::string("id=") + kNaverLoginId + "&pw=" + kNaverPassword);
    const std::string cookie = SessionCookie(login);
    Request enigma;
    enigma.url = url("/auth/enigma");
    enigma.headers = {"Cookie: " + cookie};
    ASSERT_EQ(Send(enigma).status, 200);

    // A GET only shows the logout page; the same enigma request still succeeds after it.
    EXPECT_EQ(Get(url("/logout")).status, 200);  // showing the page changes nothing
    ASSERT_EQ(Send(enigma).status, 200);
    // The POST carrying the session cookie ends the session. The answer clears the cookie with
    // Max-Age=0, and the unchanged enigma request then gives 401.
    const Answer out = PostForm(url("/logout"), "", cookie);
    EXPECT_EQ(out.status, 200);
    EXPECT_NE(out.header("Set-Cookie").find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(Send(enigma).status, 401);
}

}  // namespace
}  // namespace velbrin::sandbox
