// Every member of the request family against the sandbox on loopback.
#include "api/HttpTransport.h"
#include "common/SharedState.h"
#include "tests/support/SandboxFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <functional>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// Every test here runs against the sandbox server that SandboxTest provides, through inherited
// members such as server_, url, lastRequest and answerWithBody.
class Transport : public SandboxTest {};

// Reads one recorded header as a QString and returns nullopt when the request had no such line. An
// absent header and a present but empty one therefore stay distinct, which
// EmptyCredentialsStillSendBothLines relies on.
std::optional<QString> Header(const sandbox::RecordedRequest& r, const char* name) {
    const auto v = r.header(name);
    if (!v) return std::nullopt;
    return Q(*v);
}

// A loopback listener that never accepts, its one-place queue already taken.
class StalledListener {
  public:
    // Binds to port 0 on loopback so the kernel picks a free port, listens with a backlog of zero,
    // then occupies the queue with connections that are never accepted.
    StalledListener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        // If any of socket, bind, listen or getsockname fails, the constructor returns early and
        // port_ stays 0, so ok() reports the failure. getsockname reads back the port the kernel
        // chose into addr.
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        // The two filler sockets are non-blocking, so connect returns at once even when the queue
        // is already full. A socket call that fails leaves -1, which the destructor skips.
        for (int& fd : fillers_) {  // fill the accept queue
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        }
        ::usleep(100 * 1000);
    }
    // Closes the fillers before the listener. Negative descriptors, from a failed socket call or
    // an early return, are left alone.
    ~StalledListener() {
        for (int fd : fillers_)
            if (fd >= 0) ::close(fd);
        if (listener_ >= 0) ::close(listener_);
    }
    // A port of 0 means construction failed; check this before using port().
    bool ok() const { return port_ != 0; }
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int fillers_[2] = {-1, -1};
    int port_ = 0;
};

// Joins every recorded header line with newlines. It is attached to failing expectations so the
// whole header set shows in the output.
QString Lines(const sandbox::RecordedRequest& r) {
    QStringList out;
    for (const auto& l : r.headerLines()) out.append(Q(l));
    return out.join(QLatin1Char('\n'));
}

}  // namespace

// Calls each request function against the same echo answer and checks what it sends: the method,
// the target, the fixed headers, which Authorization value it uses (its argument or the session
// store's), whether the store's cookie goes along, and the body.
TEST_F(Transport, EachMemberSendsItsHeaderSet) {
    // The stored token differs from the argument token, so each case shows which source its
    // Authorization line came from.
    auto& store = SessionCredentials::instance();
    store.setAuthorization(QStringLiteral("Bearer store-token-1"));
    store.setCookie(QStringLiteral("NSI=cookie-value; other=2"));
    answerWithBody(R"({"ok":true})");

    struct Case {
        const char* name;
        std::function<QString(const QString&)> call;
        const char* method;
        const char* authorization;  // nullptr: no Authorization line
        // True when the store's Cookie line must be present verbatim; false when no Cookie line
        // may appear at all.
        bool cookie;
        const char* body;
    };
    const QString arg = QStringLiteral("Bearer argument-token");
    const QString json = QStringLiteral(R"({"key": "value"})");
    // By this table, ApiPost is the only member that sends a body without a Cookie line. PlainGet
    // sends neither credential, and Common_httpGet takes its token from the store rather than from
    // an argument.
    const Case cases[] = {
        {"ApiGet", [&](const QString& u) { return ApiGet(u, arg); }, "GET", "Bearer argument-token", true,
         ""},
        {"ApiPost", [&](const QString& u) { return ApiPost(u, arg, json); }, "POST", "Bearer argument-token",
         false, R"({"key": "value"})"},
        {"ApiPut", [&](const QString& u) { return ApiPut(u, arg, json); }, "PUT", "Bearer argument-token",
         true, R"({"key": "value"})"},
        {"ApiPutLogged", [&](const QString& u) { return ApiPutLogged(u, arg, json); }, "PUT",
         "Bearer argument-token", true, R"({"key": "value"})"},
        {"Common_httpGet", [&](const QString& u) { return Common_httpGet(u); }, "GET", "Bearer store-token-1",
         true, ""},
        {"PlainGet", [&](const QString& u) { return PlainGet(u); }, "GET", nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that lastRequest returns this member's request and not the
        // previous one's.
        server_->clearRequests();
        EXPECT_EQ(c.call(url("/api/echo?member=1")), QStringLiteral(R"({"ok":true})"));
        const auto r = lastRequest();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, "/api/echo?member=1");
        // This fixture serves plain HTTP; the TLS fixtures in the other files cover HTTPS.
        EXPECT_FALSE(r.tls);
        EXPECT_EQ(Header(r, "User-Agent"), QString::fromLatin1(ApiUserAgent)) << Lines(r).toStdString();
        EXPECT_EQ(Header(r, "Accept"), QStringLiteral("*/*"));
        // Every member, the GETs included, is expected to send this JSON Content-Type.
        EXPECT_EQ(Header(r, "Content-Type"), QStringLiteral("application/json; charset=utf-8"));
        if (c.authorization)
            EXPECT_EQ(Header(r, "Authorization"), QString::fromUtf8(c.authorization));
        else
            EXPECT_FALSE(Header(r, "Authorization").has_value()) << Lines(r).toStdString();
        if (c.cookie)
            EXPECT_EQ(Header(r, "Cookie"), QStringLiteral("NSI=cookie-value; other=2"));
        else
            EXPECT_FALSE(Header(r, "Cookie").has_value()) << Lines(r).toStdString();
        EXPECT_EQ(r.body, c.body);
        // An Expect line would ask the server for a 100 Continue before the body is sent; no
        // member may send one.
        EXPECT_FALSE(Header(r, "Expect").has_value());
    }
}

// With nothing stored, the requests still carry Authorization and Cookie lines, each with an empty
// value. Header returns an empty QString here rather than nullopt.
TEST_F(Transport, EmptyCredentialsStillSendBothLines) {
    answerWithBody("{}");
    // The launcher's store is never filled: its version query carries both lines empty.
    EXPECT_EQ(Common_httpGet(url("/vendor/version")), QStringLiteral("{}"));
    auto r = lastRequest();
    EXPECT_EQ(Header(r, "Authorization"), QString()) << Lines(r).toStdString();
    EXPECT_EQ(Header(r, "Cookie"), QString()) << Lines(r).toStdString();
    // An empty token argument to ApiPut gives the same two empty lines.
    EXPECT_EQ(ApiPut(url("/x"), QString(), QStringLiteral("{}")), QStringLiteral("{}"));
    r = lastRequest();
    EXPECT_EQ(Header(r, "Authorization"), QString());
    EXPECT_EQ(Header(r, "Cookie"), QString());
}

// A CR or LF in a header value turns the call into an Error: result. requests() staying empty
// shows the check happens before any connection is made.
TEST_F(Transport, ValuesWithLineBreaksAreRefusedBeforeSending) {
    answerWithBody("{}");
    SessionCredentials::instance().setCookie(QStringLiteral("a=1\r\nX-Injected: yes"));
    // ApiGet sends the stored cookie (see the header table), so its refusal comes from the
    // cookie's CRLF.
    EXPECT_TRUE(ApiGet(url("/x"), QStringLiteral("Bearer t")).startsWith(QStringLiteral("Error: ")));
    // ApiPost sends no cookie, so its refusal comes from the LF inside its own token argument.
    EXPECT_TRUE(ApiPost(url("/x"), QStringLiteral("Bearer t\nX: y"), QStringLiteral("{}"))
                    .startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(requests().empty());
}

// An error status becomes "Error: " followed by the status line, with the body dropped. When the
// fault leaves the reason empty, the expected line carries the standard phrase (401 gives
// Unauthorized, 404 gives Not Found). A custom reason such as Server Meltdown Now is expected
// verbatim.
TEST_F(Transport, ErrorStatusGivesTheStatusLineAsReceivedAndNoBody) {
    struct Case {
        int status;
        const char* reason;
        const char* expected;
    };
    const Case cases[] = {
        {401, "", "Error: HTTP/1.1 401 Unauthorized"},
        {403, "Forbidden", "Error: HTTP/1.1 403 Forbidden"},
        {500, "Server Meltdown Now", "Error: HTTP/1.1 500 Server Meltdown Now"},
        {404, "", "Error: HTTP/1.1 404 Not Found"},
    };
    for (const Case& c : cases) {
        // A fresh Faults value for each case, so nothing carries over from the previous status; it
        // applies to the three calls below.
        sandbox::Faults f;
        f.status = c.status;
        f.reason = c.reason;
        server_->setFaults(f);
        // ApiGet, ApiPutLogged and PlainGet must all produce the same text for the same status.
        EXPECT_EQ(ApiGet(url("/api/ncc/campaigns?customerId=1"), QString()), QString::fromUtf8(c.expected));
        EXPECT_EQ(ApiPutLogged(url("/api/ncc/keywords?fields=bidAmt"), QString(), QStringLiteral("[]")),
                  QString::fromUtf8(c.expected));
        EXPECT_EQ(PlainGet(url("/vendor/news")), QString::fromUtf8(c.expected));
    }
}

// No answerWithBody here. The sandbox's own endpoint is expected to answer an unknown bearer token
// with a 401.
TEST_F(Transport, ExpiredSessionIsA401FromTheService) {
    const QString result = ApiGet(url("/api/managed-customers/me"), QStringLiteral("Bearer not-a-token"));
    EXPECT_TRUE(result.startsWith(QStringLiteral("Error: HTTP/1.1 401 "))) << result.toStdString();
    EXPECT_FALSE(result.contains(QLatin1Char('{')));  // the answer body is dropped
}

// UTF-8 in both directions. The PUT body is sent as UTF-8 without a byte-order mark, and the
// Korean answer comes back intact.
TEST_F(Transport, KoreanBodyRoundTrip) {
    const QString json = QStringLiteral(R"([{"keyword":"강남 맛집","userLock":false}])");
    const std::string answer = R"({"keyword":"강남 맛집","메모":"한글 응답 ✓"})";
    answerWithBody(answer);
    EXPECT_EQ(ApiPut(url("/api/ncc/keywords?fields=bidAmt"), QStringLiteral("Bearer t"), json), Q(answer));
    const auto r = lastRequest();
    EXPECT_EQ(r.body, json.toUtf8().toStdString());  // UTF-8 bytes
    EXPECT_NE(r.body.rfind("\xEF\xBB\xBF", 0), 0u);  // no byte-order mark
    // A U+FEFF that the caller prepends is removed before sending, so the bytes sent equal those
    // of the plain JSON.
    EXPECT_EQ(ApiPost(url("/auth/login"), QString(), QStringLiteral("\uFEFF") + json), Q(answer));
    EXPECT_EQ(lastRequest().body, json.toUtf8().toStdString());
}

// Leading spaces and trailing CR/LF pairs in the answer must not be trimmed or altered.
TEST_F(Transport, AnswerBodyIsReturnedUnchanged) {
    const std::string answer = "  {\"a\": 1}\r\n\r\n";
    answerWithBody(answer);
    EXPECT_EQ(ApiGet(url("/x"), QString()), Q(answer));
}

TEST_F(Transport, DroppedConnectionIsAnErrorResult) {
    sandbox::Faults f;
    f.dropConnection = true;
    server_->setFaults(f);
    // The braced list runs all three calls first; the loop then checks each stored result.
    for (const QString& result : {ApiGet(url("/x"), QString()), PlainGet(url("/x")),
                                  ApiPut(url("/x"), QString(), QStringLiteral("{}"))})
        EXPECT_TRUE(result.startsWith(QStringLiteral("Error: "))) << result.toStdString();
}

// Three failures that happen before any answer: a port whose server was stopped, a string that is
// not a URL, and a file: scheme URL. Each must give an Error: result.
TEST_F(Transport, RefusedConnectionAndBadAddressAreErrorResults) {
    // The port is read before stop(), so the URL points at a port known to be closed.
    const QString closed = QStringLiteral("http://127.0.0.1:%1/x").arg(server_->port());
    server_->stop();
    EXPECT_TRUE(ApiGet(closed, QString()).startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(PlainGet(QStringLiteral("not a url")).startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(PlainGet(QStringLiteral("file:///etc/passwd")).startsWith(QStringLiteral("Error: ")));
}

// Lowers the connect timeout to one second, then times ApiGet against a listener that never
// completes a connection and against a non-routable address.
TEST_F(Transport, DeadHostEndsAtTheConnectTimeout) {
    Endpoints e = CurrentEndpoints();
    e.ConnectTimeoutSeconds = 1;
    // The calls below are expected to run under this one-second connect timeout.
    SetCurrentEndpoints(e);
    // A listener whose accept queue is full: the kernel drops further connection attempts, so the
    // connect stalls exactly as with a host that does not answer.
    StalledListener stalled;
    // Without a working listener, the timing below would measure nothing.
    ASSERT_TRUE(stalled.ok());
    struct Case {
        QString url;
        bool stalls;  // a non-routable address may also fail at once, depending on the network
    };
    const Case cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/api/x").arg(stalled.port()), true},
        {QStringLiteral("http://10.255.255.1/api/x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        QElapsedTimer timer;
        timer.start();
        const QString result = ApiGet(c.url, QStringLiteral("Bearer t"));
        const qint64 ms = timer.elapsed();
        EXPECT_TRUE(result.startsWith(QStringLiteral("Error: "))) << result.toStdString();
        // Ten seconds is ten times the timeout; a longer call means the timeout did not end it.
        EXPECT_LT(ms, 10000) << "the 1-second connect timeout did not end the request";
        if (c.stalls) {
            // Only the stalled listener is sure to hang, so only it must last close to the full
            // second. The 900 ms bound allows 100 ms of timer slack.
            EXPECT_GE(ms, 900) << result.toStdString();
        }
    }
}

// ApiPutLogged writes nothing to the log when it succeeds. On a failed status it writes exactly
// one line, the same text it returns, which both texts() and texts(0) must show.
TEST_F(Transport, ApiPutLoggedIsSilentOnSuccessWithoutDebugAndLogsOneLineOnFailure) {
    answerWithBody(R"([{"bidAmt":70}])");
    EXPECT_EQ(ApiPutLogged(url("/api/ncc/keywords?fields=bidAmt"), QStringLiteral("Bearer t"),
                           QStringLiteral("[]")),
              QStringLiteral(R"([{"bidAmt":70}])"));
    // Nothing at all is captured on the successful call.
    EXPECT_TRUE(log_->texts().isEmpty());

    sandbox::Faults f;
    f.status = 500;
    server_->setFaults(f);
    const QString result = ApiPutLogged(url("/api/ncc/keywords?fields=bidAmt"), QStringLiteral("Bearer t"),
                                        QStringLiteral("[]"));
    EXPECT_EQ(log_->texts(), QStringList{result});
    EXPECT_EQ(log_->texts(0), QStringList{result});
}

// In debug mode the trace lists the request headers, the body, the response headers and the
// response data. The bearer token and the cookie appear only in their MaskSecret form.
TEST_F(Transport, ApiPutLoggedTraceMasksCredentials) {
    // Switches on the trace output that is checked below.
    DebugMode = true;
    const QString bearer = QStringLiteral("Bearer secret-token-123456");
    SessionCredentials::instance().setCookie(QStringLiteral("NSI=secret-cookie-abcdef"));
    answerWithBody(R"([{"bidAmt":70}])");
    const QString body = QStringLiteral(R"([{"nccKeywordId":"nkw-1","bidAmt":70}])");
    ApiPutLogged(url("/api/ncc/keywords?fields=bidAmt"), bearer, body);
    const QStringList lines = log_->texts(0);
    // The expected opening of the trace, line by line and in order. The test expects an
    // Authorization line both before and after the User-Agent line, and no Content-Type among the
    // request headers.
    const QStringList expectedStart = {
        QStringLiteral("HTTP Request Headers:"),
        QStringLiteral("Authorization: ") + MaskSecret(bearer),
        QStringLiteral("User-Agent: ") + QString::fromLatin1(ApiUserAgent),
        QStringLiteral("Authorization: ") + MaskSecret(bearer),
        QStringLiteral("Cookie: ") + MaskSecret(QStringLiteral("NSI=secret-cookie-abcdef")),
        QStringLiteral("Sending JSON Data: ") + body,
        QStringLiteral("HTTP Response Headers:"),
    };
    // There must be at least one line past the expected start, so that the Response Data line
    // checked last exists.
    ASSERT_GE(lines.size(), expectedStart.size() + 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.mid(0, expectedStart.size()), expectedStart);
    EXPECT_EQ(lines.last(), QStringLiteral(R"(Response Data: [{"bidAmt":70}])"));
    // The request part is matched exactly above and has no Content-Type line, so this single match
    // must come from the response headers.
    EXPECT_TRUE(lines.filter(QStringLiteral("Content-Type:"), Qt::CaseInsensitive).size() == 1);
    const QString all = lines.join(QLatin1Char('\n'));
    // Neither raw secret may appear anywhere in the trace.
    EXPECT_FALSE(all.contains(QStringLiteral("secret-token-123456")));
    EXPECT_FALSE(all.contains(QStringLiteral("secret-cookie-abcdef")));
}

// The sandbox serves the same text under a UTF-8 charset, with no charset, and under EUC-KR.
// ApiGet and PlainGet must each decode all three to the same QString.
TEST_F(Transport, AnswersAreDecodedByTheirDeclaredCharset) {
    const QString korean = QString::fromUtf8(sandbox::kKoreanTestText);
    for (const char* path : {"/test/utf8", "/test/no-charset", "/test/euc-kr"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ApiGet(url(path), QString()), korean);
        EXPECT_EQ(PlainGet(url(path)), korean);
    }
}

// Each redirect status is followed to the final answer. The second request reaches the target path
// and still carries the Authorization header.
TEST_F(Transport, RedirectsAreFollowedToTheFinalAnswer) {
    const QString korean = QString::fromUtf8(sandbox::kKoreanTestText);
    for (const char* status : {"301", "302", "303", "307"}) {
        SCOPED_TRACE(status);
        server_->clearRequests();
        EXPECT_EQ(ApiGet(url("/test/redirect?to=/test/utf8&status=") + QString::fromLatin1(status),
                         QStringLiteral("Bearer t")),
                  korean);
        const auto all = requests();
        // Exactly two requests: the redirect and its target. A third would mean a loop or a retry.
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[1].path, "/test/utf8");
        EXPECT_EQ(all[1].header("Authorization"), "Bearer t");  // same host: the credentials go along
    }
    // The final answer decides: a redirect to an error status is that error.
    EXPECT_EQ(ApiGet(url("/test/redirect?to=/test/status/404"), QString()),
              QStringLiteral("Error: HTTP/1.1 404 Not Found"));
}

// A body (a sign-in's password) goes to the host it was addressed to and no other: a redirect elsewhere
// ends the request before anything is sent there. A GET still follows it.
TEST_F(Transport, ARequestWithABodyNeverFollowsARedirectToAnotherHost) {
    // A second sandbox on another port serves as the other host. Its request log shows whether
    // anything reached it.
    sandbox::Server other;
    ASSERT_TRUE(other.start());
    const QString body = QStringLiteral(R"({"loginId":"sbx-advertiser","loginPwd":"sbx-pass-1234"})");
    // 308 is included here, unlike the redirect-following test. For every status both POST and PUT
    // must end with an error.
    for (const char* status : {"301", "302", "303", "307", "308"}) {
        SCOPED_TRACE(status);
        const QString to = url("/test/redirect?status=") + QString::fromLatin1(status) +
                           QStringLiteral("&to=") + Q(other.baseUrl()) + QStringLiteral("/test/echo");
        const QString posted = ApiPost(to, QStringLiteral("Bearer t"), body);
        // Only POST's error text is checked word for word; PUT's is checked by its prefix alone.
        EXPECT_TRUE(posted.startsWith(QStringLiteral("Error: a redirect to another host was refused")))
            << posted.toStdString();
        EXPECT_TRUE(ApiPut(to, QStringLiteral("Bearer t"), body).startsWith(QStringLiteral("Error: ")));
    }
    // Across all five statuses, neither body-carrying call reached the other server.
    EXPECT_TRUE(other.requests().empty());
    // A GET, which has no body, is followed to the other server and returns that server's answer.
    const QString get =
        url("/test/redirect?status=302&to=") + Q(other.baseUrl()) + QStringLiteral("/test/utf8");
    EXPECT_EQ(ApiGet(get, QString()), QString::fromUtf8(sandbox::kKoreanTestText));
    other.stop();
}

// A 307 keeps the method and the body. The echo target returns the JSON it received, and the final
// request is still a PUT with the same UTF-8 bytes.
TEST_F(Transport, PutBodyFollowsA307Redirect) {
    const QString json = QStringLiteral(R"({"키":"값"})");
    EXPECT_EQ(ApiPut(url("/test/redirect?to=/test/echo&status=307"), QString(), json), json);
    EXPECT_EQ(lastRequest().method, "PUT");
    EXPECT_EQ(lastRequest().body, json.toUtf8().toStdString());
}
