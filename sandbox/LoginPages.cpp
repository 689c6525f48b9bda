/*
 * Serves the sandbox's sign-in, ad-management and logout pages and the two form posts that change
 * session state. LoginPage routes on exact path and method, with HEAD treated like GET; any other
 * path or method yields nullopt so the caller can try other routes. The member-login post asks
 * AdCentre::memberLogin for a session id, sets it as the session cookie and redirects to a return
 * path kept on this server. The logout post closes the session named by the Cookie header and
 * expires the cookie. The pages' scripts go on to call addresses such as /auth/login and
 * /auth/enigma, for which LoginPage returns nullopt.
 */
#include "sandbox/LoginPages.h"

namespace velbrin::sandbox {

namespace {

// Title and body are inserted unescaped into a fixed UTF-8 document; every caller here passes
// literal markup.
Response Html(const std::string& title, const std::string& body) {
    return TextResponse("<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>" + title +
                            "</title></head>\n<body>\n" + body + "</body></html>\n",
                        "text/html; charset=utf-8");
}

// Status defaults to 302, and the Location value is written as given, so callers must pass a path
// that is already safe for a header.
Response SeeOther(const std::string& to, int status = 302) {
    Response r = TextResponse("redirecting\n");
    r.status = status;
    r.headers.emplace_back("Location", to);
    return r;
}

// A return address is a path on this server, never another site.
std::string SafeReturnPath(const std::string& to) {
    // A leading '/' is required, and a second character of '/' or '\\' is refused because browsers
    // can read such a path as another host. Example: "/front" stays, while "//x", "x" and "" all
    // become "/naver".
    if (to.empty() || to[0] != '/' || (to.size() > 1 && (to[1] == '/' || to[1] == '\\'))) return "/naver";
    // Any control character, CR and LF included, replaces the whole path, which keeps the Location
    // header on one line.
    for (const char c : to)
        if (static_cast<unsigned char>(c) < 0x20) return "/naver";
    return to;
}

// The advertiser-account form of the ad-centre home. Its script signs in with POST /auth/login (which
// sets the browser-session cookie) and goes on to ad management.
Response HomePage() {
    // The script shows one message for a refused login (a non-OK answer) and another when the
    // request itself fails.
    return Html("네이버 광고", R"HTML(<h1>네이버 광고</h1>
<form id="loginForm" action="/" method="post">
  <label for="uid">아이디</label> <input type="text" id="uid" name="id" autocomplete="username">
  <label for="upw">비밀번호</label> <input type="password" id="upw" name="pw" autocomplete="current-password">
  <button type="submit" title="로그인" class="btn_login">로그인</button>
</form>
<p id="loginMessage"></p>
<p><a id="naverLogin" href="/nidlogin.login?mode=form&amp;url=%2Fnaver">네이버 아이디로 로그인</a></p>
<script>
(function () {
  var form = document.getElementById('loginForm');
  var message = document.getElementById('loginMessage');
  form.addEventListener('submit', function (event) {
    event.preventDefault();
    var body = JSON.stringify({loginId: document.getElementById('uid').value,
                               loginPwd: document.getElementById('upw').value});
    fetch('/auth/login', {method: 'POST', credentials: 'include',
                          headers: {'Content-Type': 'application/json'}, body: body})
      .then(function (answer) {
        if (answer.ok) { location.href = '/front'; return; }
        message.textContent = '아이디 또는 비밀번호를 확인해 주세요.';
      })
      .catch(function () { message.textContent = '잠시 후 다시 시도해 주세요.'; });
  });
})();
</script>
)HTML");
}

Response MemberLoginPage(bool failed) {
    // The hidden url field sends the member back to /naver, which redirects on to /front.
    std::string body = R"HTML(<h1>네이버 로그인</h1>
<form id="frmNIDLogin" name="frmNIDLogin" action="/nidlogin.login" method="post">
  <input type="hidden" name="mode" value="form">
  <input type="hidden" name="url" value="/naver">
  <input type="text" id="id" name="id" placeholder="아이디" autocomplete="username">
  <input type="password" id="pw" name="pw" placeholder="비밀번호" autocomplete="current-password">
  <button type="submit" id="log.login" class="btn_login"><span class="btn_text">로그인</span></button>
</form>
)HTML";
    // Only a failed post adds the error line; a GET shows the bare form.
    if (failed)
        body +=
            "<p id=\"err_common\" class=\"error_message\">아이디 또는 비밀번호를 잘못 입력했습니다.</p>\n";
    return Html("네이버 : 로그인", body);
}

Response MemberLogin(const RecordedRequest& req, AdCentre& centre) {
    // Both fields come from the urlencoded body; a missing field becomes "" and memberLogin
    // decides whether that is valid.
    const std::string id = QueryParam(req.body, "id").value_or("");
    const std::string pw = QueryParam(req.body, "pw").value_or("");
    const auto sid = centre.memberLogin(id, pw);
    // A refused login answers the form again with its error line, without a redirect or cookie.
    if (!sid) return MemberLoginPage(true);
    // The url field passes through SafeReturnPath; without it the redirect goes to /naver.
    Response r = SeeOther(SafeReturnPath(QueryParam(req.body, "url").value_or("/naver")));
    // HttpOnly hides the cookie from page script, but fetch with credentials 'include' still sends
    // it with enigma.
    r.headers.emplace_back("Set-Cookie", std::string(kSessionCookieName) + "=" + *sid + "; Path=/; HttpOnly");
    return r;
}

// Ad management. Its script asks the auth API for a token with the session cookie (enigma), reads the
// membership with that token as a bearer header, then extends the session by XMLHttpRequest, as the
// real page's session keeper does. data-state tells how far it got.
Response FrontPage() {
    // data-state goes from "checking" to "member" to "extended"; a failed enigma or membership
    // call gives "signed-out", and a failed extend falls back to "member".
    return Html("광고관리", R"HTML(<h1>광고관리</h1>
<p id="status" data-state="checking">세션 확인 중...</p>
<script>
(function () {
  var status = document.getElementById('status');
  function state(name, text) { status.dataset.state = name; status.textContent = text; }
  fetch('/auth/enigma', {credentials: 'include', headers: {'Accept': 'application/json'}})
    .then(function (answer) {
      if (!answer.ok) throw new Error('login');
      return answer.json();
    })
    .then(function (pair) {
      return fetch('/api/membership', {headers: {'Accept': 'application/json',
                                                 'Authorization': 'Bearer ' + pair.token}})
        .then(function (answer) {
          if (!answer.ok) throw new Error('membership');
          return answer.json();
        })
        .then(function (member) {
          state('member', member.name + ' (' + member.customerId + ')');
          var extend = new XMLHttpRequest();
          extend.open('PUT', '/auth/local/extend?refreshToken=' + encodeURIComponent(pair.refreshToken));
          extend.setRequestHeader('Accept', 'application/json');
          extend.onloadend = function () { status.dataset.state = extend.status === 200 ? 'extended' : 'member'; };
          extend.send();
        });
    })
    .catch(function () { state('signed-out', '로그인이 필요합니다.'); });
})();
</script>
)HTML");
}

// The logout link opens the joint-logout choice; after it, a button leads back to the ad home.
Response LogoutPage() {
    // Both layers start hidden: the logout link shows the choice, and only an answer to the POST
    // shows the done layer.
    return Html("로그아웃", R"HTML(<h1>네이버 광고</h1>
<div class="gnb"><span id="gnbLogout" class="btn_logout" role="button">로그아웃</span></div>
<div id="logoutLayer" hidden>
  <p>로그아웃 하시겠습니까?</p>
  <button type="button" id="jointLogout">네이버/광고플랫폼 함께 로그아웃</button>
</div>
<div id="logoutDone" hidden>
  <p id="logoutMessage">로그아웃 되었습니다.</p>
  <button type="button" id="goHome">광고홈 바로가기</button>
</div>
<script>
(function () {
  document.getElementById('gnbLogout').addEventListener('click', function () {
    document.getElementById('logoutLayer').hidden = false;
  });
  document.getElementById('jointLogout').addEventListener('click', function () {
    fetch('/logout', {method: 'POST', credentials: 'include'}).then(function () {
      document.getElementById('logoutLayer').hidden = true;
      document.getElementById('logoutDone').hidden = false;
    });
  });
  document.getElementById('goHome').addEventListener('click', function () { location.href = '/'; });
})();
</script>
)HTML");
}

Response Logout(const RecordedRequest& req, AdCentre& centre) {
    // The whole Cookie header is passed on. Without one no session is closed, yet the answer is
    // still ok and the cookie is still expired.
    if (const auto cookie = req.header("Cookie")) centre.closeBrowserSession(*cookie);
    Response r = JsonResponse(nlohmann::ordered_json{{"result", "ok"}});
    std::string expired = kSessionCookieName;
    // The same name and Path with Max-Age=0 makes the browser drop the cookie at once.
    expired += "=; Path=/; Max-Age=0; HttpOnly";
    r.headers.emplace_back("Set-Cookie", std::move(expired));
    return r;
}

}  // namespace

std::optional<Response> LoginPage(const RecordedRequest& req, AdCentre& centre) {
    const std::string& p = req.path;
    // HEAD gets the same builders as GET; the listener decides what it writes back for HEAD.
    const bool get = req.method == "GET" || req.method == "HEAD";
    const bool post = req.method == "POST";
    if (p == "/" && get) return HomePage();
    if (p == "/nidlogin.login") {
        // Any method other than POST, GET or HEAD on these paths falls through to nullopt rather
        // than answering an error.
        if (post) return MemberLogin(req, centre);
        if (get) return MemberLoginPage(false);
    }
    // /naver is only a hop on to /front.
    if (p == "/naver" && get) return SeeOther("/front");
    if (p == "/front" && get) return FrontPage();
    if (p == "/logout") {
        if (post) return Logout(req, centre);
        if (get) return LogoutPage();
    }
    return std::nullopt;
}

}  // namespace velbrin::sandbox
