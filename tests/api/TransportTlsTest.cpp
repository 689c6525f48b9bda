// HTTPS to the sandbox: verified against the configured test CA, refused for any other.
#include "api/HttpTransport.h"
#include "tests/support/SandboxFixture.h"

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// HTTPS fixture. trust() sets the CA file that the transport uses for the requests that follow,
// and an empty path leaves only the system roots.
class TransportTls : public SandboxTest {
  protected:
    void SetUp() override {
        useTls_ = true;
        SandboxTest::SetUp();
    }
    void trust(const QString& caFile) {
        Endpoints e = CurrentEndpoints();
        e.CaFile = caFile;
        SetCurrentEndpoints(e);
    }
};

}  // namespace

// With the fixture's CA configured, both an authenticated GET and a plain GET succeed over TLS and
// return the body unchanged.
TEST_F(TransportTls, VerifiesWithTheConfiguredTestCa) {
    ASSERT_TRUE(base().startsWith(QStringLiteral("https://")));
    answerWithBody(R"({"secure":"예"})");
    EXPECT_EQ(ApiGet(url("/api/x"), QStringLiteral("Bearer t")), QStringLiteral(R"({"secure":"예"})"));
    EXPECT_EQ(PlainGet(url("/vendor/news")), QStringLiteral(R"({"secure":"예"})"));
    const auto r = lastRequest();
    EXPECT_TRUE(r.tls);
}

TEST_F(TransportTls, UntrustedCertificateIsRefused) {
    answerWithBody("{}");
    // A freshly made CA that did not sign the sandbox's certificate.
    const sandbox::TestCertificates other = sandbox::MakeTestCertificates();
    struct Case {
        const char* name;
        QString caFile;
    };
    const Case cases[] = {
        {"another test CA", Q(other.caFile)},
        {"system roots only", QString()},
    };
    // For each case, all three members fail and the server records no request. This shows
    // verification stopped the connection before any HTTP was sent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trust(c.caFile);
        server_->clearRequests();
        for (const QString& result :
             {ApiGet(url("/api/x"), QStringLiteral("Bearer secret")), PlainGet(url("/x")),
              ApiPut(url("/x"), QStringLiteral("Bearer secret"), QStringLiteral("{}"))})
            EXPECT_TRUE(result.startsWith(QStringLiteral("Error: "))) << result.toStdString();
        EXPECT_TRUE(requests().empty());  // nothing reached the server, no credential left the client
    }
}

// A redirect from HTTPS to a plain-HTTP server is refused for POST and for GET under each status,
// while a redirect within the same HTTPS server is still followed.
TEST_F(TransportTls, RedirectsStayOnHttpsAndNeverFallBackToPlainHttp) {
    sandbox::Server plain;
    ASSERT_TRUE(plain.start());
    const QString body = QStringLiteral(R"({"loginId":"sbx-advertiser","password":"sbx-pass-1234"})");
    const QString korean = QString::fromUtf8(sandbox::kKoreanTestText);
    // on the same https server a redirect is followed
    EXPECT_EQ(ApiGet(url("/test/redirect?to=/test/utf8&status=302"), QStringLiteral("Bearer t")), korean);
    for (const char* status : {"302", "307", "308"}) {
        SCOPED_TRACE(status);
        const QString to = url("/test/redirect?status=") + QString::fromLatin1(status) +
                           QStringLiteral("&to=") + Q(plain.baseUrl()) + QStringLiteral("/test/echo");
        EXPECT_TRUE(ApiPost(to, QStringLiteral("Bearer secret"), body).startsWith(QStringLiteral("Error: ")));
        EXPECT_TRUE(ApiGet(to, QStringLiteral("Bearer secret")).startsWith(QStringLiteral("Error: ")));
    }
    EXPECT_TRUE(plain.requests().empty());  // neither the password nor the token went out in clear
    plain.stop();
}

// A CA path that cannot be read must make the request fail rather than let it go on with the
// system roots alone.
TEST_F(TransportTls, UnreadableCaFileIsAFailureNotASilentFallback) {
    answerWithBody("{}");
    trust(QStringLiteral("/nonexistent/ca.pem"));
    EXPECT_TRUE(ApiGet(url("/api/x"), QString()).startsWith(QStringLiteral("Error: ")));
}
