// The wire: status lines, the request recorder, TLS with the test CA, faults and the test endpoints.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "sandbox/Sandbox.h"
#include "tests/sandbox/TestClient.h"

namespace velbrin::sandbox {
namespace {

using testing::Answer;
using testing::Get;
using testing::Request;
using testing::Send;

class WireTest : public ::testing::Test {
  protected:
    // Each test gets its own started server, and SetUp fails the test if it cannot bind.
    void SetUp() override { ASSERT_TRUE(server.start()); }
    std::string url(const std::string& path) const { return server.baseUrl() + path; }
    Server server;
};

TEST_F(WireTest, ListensOnLoopbackWithAFreePort) {
    EXPECT_NE(server.port(), 0);
    EXPECT_EQ(server.baseUrl(), "http://127.0.0.1:" + std::to_string(server.port()));
    // A second server running at the same time must get a different port.
    Server second;
    ASSERT_TRUE(second.start());
    EXPECT_NE(second.port(), server.port());
}

TEST_F(WireTest, UnauthorisedAnswerHasARealStatusLine) {
    // The raw socket checks the status line byte for byte without libcurl, for a missing token, an
    // unknown path and an unparsable request line.
    EXPECT_EQ(testing::RawStatusLine(server.port(), "GET /api/membership HTTP/1.1\r\nHost: x\r\n\r\n"),
              "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(Get(url("/api/membership")).statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(testing::RawStatusLine(server.port(), "GET /nowhere HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 404 Not Found");
    EXPECT_EQ(testing::RawStatusLine(server.port(), "NONSENSE\r\n\r\n"), "HTTP/1.1 400 Bad Request");
}

// The query stays percent-encoded in target and query; the recorder splits the target only at '?'.
TEST_F(WireTest, RecordsEveryRequestAsReceived) {
    const std::string korean = "{\"keyword\":\"겨울 코트\"}";
    Request r;
    r.method = "PUT";
    r.url = url("/test/echo?fields=bidAmt&keyword=%ED%95%9C+x");
    // In libcurl, a header written as "Name;" is sent with an empty value, which here yields the
    // recorded line "Cookie: ".
    r.headers = {"Authorization: Bearer abc", "Cookie;", "X-Order: 1",
                 "Content-Type: application/json; charset=utf-8"};
    r.body = korean;
    const Answer a = Send(r);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body, korean);

    const auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    const RecordedRequest& q = recorded[0];
    EXPECT_EQ(q.method, "PUT");
    EXPECT_EQ(q.target, "/test/echo?fields=bidAmt&keyword=%ED%95%9C+x");
    EXPECT_EQ(q.path, "/test/echo");
    EXPECT_EQ(q.query, "fields=bidAmt&keyword=%ED%95%9C+x");
    EXPECT_EQ(q.body, korean);
    EXPECT_FALSE(q.tls);
    EXPECT_EQ(q.header("authorization"), "Bearer abc");
    // header() looks names up in any case and returns an optional, so a header sent empty differs
    // from one never sent.
    EXPECT_EQ(q.header("COOKIE"), "");  // sent empty, still recorded
    EXPECT_FALSE(q.header("X-Missing").has_value());
    // Headers keep the order they came in.
    const auto lines = q.headerLines();
    // A missing line gives lines.size(), so the check below also proves "X-Order: 1" was recorded.
    const auto pos = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(pos("Authorization: Bearer abc"), pos("Cookie: "));
    EXPECT_LT(pos("Cookie: "), pos("X-Order: 1"));
    EXPECT_LT(pos("X-Order: 1"), static_cast<long>(lines.size()));
    // The same index into q.headers gives the name and value pair, with the name in the case it
    // was sent.
    EXPECT_EQ(q.headers[pos("Cookie: ")].first, "Cookie");

    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WireTest, ChunkedBodyIsDecoded) {
    Request r;
    r.method = "POST";
    r.url = url("/test/echo");
    r.headers = {"Transfer-Encoding: chunked"};
    // Because of this header libcurl sends the 40000-byte body in chunks, and it ends in a
    // multibyte character.
    r.body = std::string(40000, 'x') + "끝";
    const Answer a = Send(r);
    EXPECT_EQ(a.body, r.body);
    EXPECT_EQ(server.requests().at(0).body, r.body);
}

TEST_F(WireTest, AConnectionServesRequestsUntilTheClientOrTheAnswerEndsIt) {
    testing::KeptClient client;
    Request chunked;
    chunked.method = "POST";
    chunked.url = url("/test/echo");
    chunked.headers = {"Transfer-Encoding: chunked"};
    chunked.body = "{\"n\":1}";
    // The answer is read fully here, so libcurl can send the next request on the same connection.
    EXPECT_EQ(client.send(chunked).body, chunked.body);  // its end is read, so the next request is whole
    Request plain;
    plain.url = url("/test/utf8");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(client.send(plain).body, kKoreanTestText);
    EXPECT_EQ(server.connectionsAccepted(), 1u);

    Request closing = plain;
    closing.headers = {"Connection: close"};
    const Answer closed = client.send(closing);
    EXPECT_EQ(closed.header("Connection"), "close");
    EXPECT_EQ(client.send(plain).body, kKoreanTestText);  // on a new connection
    // The closing answer carries "Connection: close", so libcurl opens a second connection for the
    // next request.
    EXPECT_EQ(server.connectionsAccepted(), 2u);
    Release unsized;
    unsized.withoutLength = true;  // only the close ends this body
    server.setRelease(unsized);
    Request download;
    download.url = url(kReleaseDownloadPath);
    // This body has no length, so it ends only when the server closes, and the plain request after
    // it needs a third connection.
    EXPECT_EQ(client.send(download).body, unsized.program);
    EXPECT_EQ(client.send(plain).body, kKoreanTestText);
    EXPECT_EQ(server.connectionsAccepted(), 3u);

    const auto recorded = server.requests();
    // The seven requests in order are: chunked, two plain and the closing one on connection 1;
    // plain and download on 2; plain on 3.
    const std::vector<std::uint64_t> expected = {1, 1, 1, 1, 2, 2, 3};
    ASSERT_EQ(recorded.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(recorded[i].connection, expected[i]) << i;
}

// Lower bounds only: a connection, each TLS flight and each answer wait one round trip.
TEST(WireRoundTripTest, ConnectionsHandshakesAndAnswersEachCostARoundTrip) {
    // With rtt 25, the first request must take at least 50 ms over http and 75 ms over https.
    constexpr int rtt = 25;
    const TestCertificates certs = MakeTestCertificates();
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https" : "http");
        Options options;
        options.rttMs = rtt;
        if (tls) {
            options.certFile = certs.certFile;
            options.keyFile = certs.keyFile;
        }
        Server server(options);
        ASSERT_TRUE(server.start());
        Request r;
        r.url = server.baseUrl() + "/test/utf8";
        r.caFile = certs.caFile;
        // One kept handle lets the second request reuse the connection, so it should cost only the
        // answer's round trip.
        testing::KeptClient client;
        const auto timed = [&] {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(client.send(r).body, kKoreanTestText);
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         start)
                .count();
        };
        // connect + (the TLS handshake: one flight in 1.3, two in 1.2) + the answer; then the answer alone
        EXPECT_GE(timed(), (tls ? 3 : 2) * rtt);
        EXPECT_GE(timed(), rtt);
        EXPECT_EQ(server.connectionsAccepted(), 1u);
    }
    // The test certificates live in a temporary directory that the test deletes when done.
    std::filesystem::remove_all(certs.dir);
}

TEST_F(WireTest, RedirectPointsToAPathOnThisServer) {
    // Redirects are not followed by default, so the 302 and its Location header stay visible.
    Answer a = Get(url("/test/redirect?to=/test/utf8"));
    EXPECT_EQ(a.statusLine, "HTTP/1.1 302 Found");
    EXPECT_EQ(a.header("Location"), "/test/utf8");
    Request follow;
    follow.url = url("/test/redirect?to=/test/utf8");
    follow.followRedirects = true;
    a = Send(follow);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, kKoreanTestText);
    // Never a redirect to another host, but for another sandbox on loopback over plain http.
    EXPECT_EQ(Get(url("/test/redirect?to=//evil.example/")).status, 400);
    EXPECT_EQ(Get(url("/test/redirect?to=http://evil.example/")).status, 400);
    a = Get(url("/test/redirect?status=308&to=http://127.0.0.1:9/test/echo"));
    EXPECT_EQ(a.statusLine, "HTTP/1.1 308 Permanent Redirect");
    EXPECT_EQ(a.header("Location"), "http://127.0.0.1:9/test/echo");
}

TEST_F(WireTest, KoreanAnswersDeclareTheirCharset) {
    const Answer utf8 = Get(url("/test/utf8"));
    EXPECT_EQ(utf8.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(utf8.body, kKoreanTestText);
    const Answer euc = Get(url("/test/euc-kr"));
    EXPECT_EQ(euc.header("Content-Type"), "text/plain; charset=euc-kr");
    // "한글" in EUC-KR is C7 D1 B1 DB.
    ASSERT_GE(euc.body.size(), 4u);
    EXPECT_EQ(euc.body.substr(0, 4), "\xC7\xD1\xB1\xDB");
    // The body must differ from the UTF-8 text, so the server re-encodes it and does not only
    // change the label.
    EXPECT_NE(euc.body, kKoreanTestText);
}

TEST(WireTlsTest, ServesHttpsWithTheTestCertificateAuthority) {
    const TestCertificates certs = MakeTestCertificates();
    Options options;
    options.certFile = certs.certFile;
    options.keyFile = certs.keyFile;
    Server server(options);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.baseUrl(), "https://localhost:" + std::to_string(server.port()));

    // The test expects the test CA to verify the certificate both by host name and by loopback
    // address.
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        Request r;
        r.url = "https://" + host + ":" + std::to_string(server.port()) + "/test/utf8";
        r.caFile = certs.caFile;
        const Answer a = Send(r);
        EXPECT_EQ(a.curlCode, 0) << host;
        EXPECT_EQ(a.body, kKoreanTestText) << host;
    }
    ASSERT_FALSE(server.requests().empty());
    EXPECT_TRUE(server.requests().back().tls);

    // Without the CA the certificate does not verify; plain http to the TLS port gets no answer.
    Request untrusted;
    untrusted.url = server.baseUrl() + "/test/utf8";
    // Without caFile libcurl verifies against its default CA store, so the handshake fails and
    // curlCode is nonzero.
    EXPECT_NE(Send(untrusted).curlCode, 0);
    Request plain;
    plain.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/test/utf8";
    // Plain http to the TLS port gets no 200; status may stay 0 when no answer arrives.
    EXPECT_NE(Send(plain).status, 200);
    std::filesystem::remove_all(certs.dir);
}

TEST(WireTlsTest, RefusesToStartWithMissingCertificateFiles) {
    Options options;
    options.certFile = "/nonexistent/cert.pem";
    options.keyFile = "/nonexistent/key.pem";
    Server server(options);
    // start() returns false instead of serving without the files.
    EXPECT_FALSE(server.start());
}

TEST_F(WireTest, FaultsApplyToTheirPathForTheirCount) {
    Faults f;
    f.pathPrefix = "/test/";
    f.count = 2;
    f.status = 503;
    f.reason = "Sandbox Busy";
    server.setFaults(f);
    EXPECT_EQ(Get(url("/vendor/version")).status, 200);  // another path: untouched
    // Only paths under the prefix are faulted, and each faulted answer uses up one of the two
    // counts.
    EXPECT_EQ(Get(url("/test/utf8")).statusLine, "HTTP/1.1 503 Sandbox Busy");
    EXPECT_EQ(Get(url("/test/utf8")).statusLine, "HTTP/1.1 503 Sandbox Busy");
    EXPECT_EQ(Get(url("/test/utf8")).body, kKoreanTestText);  // count used up

    // Resetting f with {} drops the earlier prefix and status, so each fault below is tested by
    // itself.
    f = {};
    f.dropConnection = true;
    server.setFaults(f);
    const Answer dropped = Get(url("/vendor/news"));
    EXPECT_NE(dropped.curlCode, 0);
    // A dropped connection leaves no status line at all, not even an error one.
    EXPECT_TRUE(dropped.statusLine.empty());

    f = {};
    f.malformedBody = true;
    f.count = 1;
    server.setFaults(f);
    const Answer malformed = Get(url("/vendor/news"));
    EXPECT_EQ(malformed.status, 200);
    EXPECT_TRUE(nlohmann::json::parse(malformed.body, nullptr, false).is_discarded());

    f = {};
    f.status = 401;
    server.setFaults(f);
    // With no reason set, the faulted status gets its standard reason phrase.
    EXPECT_EQ(Get(url("/vendor/news")).statusLine, "HTTP/1.1 401 Unauthorized");
    server.clearFaults();
    EXPECT_EQ(Get(url("/vendor/news")).status, 200);
    // Eight requests reach the server: the version, three utf8, the dropped one, the malformed
    // one, the 401 and the final one.
    EXPECT_EQ(server.requests().size(), 8u);  // faulted requests are recorded too
}

// What a run of requests meets under random faults: the status of each answer, "drop" for none, "captcha"
// for the preview's demand.
std::vector<std::string> Outcomes(Server& server, const std::string& target, int count) {
    // A freshly issued bearer is needed because the preview endpoint is authorised.
    const std::string bearer = server.issueTokens(kAdvertiserLoginId)->first;
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        const Answer a = Get(server.baseUrl() + target, bearer);
        // Checks run in order: a transport failure first, then the captcha marker in the body
        // whatever the status, and otherwise the status number.
        if (a.curlCode != 0)
            out.push_back("drop");
        else if (a.body.find("CAPTCHA_REQUIRED") != std::string::npos)
            out.push_back("captcha");
        else
            out.push_back(std::to_string(a.status));
    }
    return out;
}

TEST_F(WireTest, RandomFaultsFollowTheirRatesAndSeedAndAreCounted) {
    const std::string preview =
        "/api/ncc/impression-preview/"
        "power-link?keyword=x&regionalCode=09680101&channelAlias=naver.search.pc.pl";
    FaultRates rates;
    rates.seed = 7;
    rates.errorRate = 0.2;
    rates.dropRate = 0.1;
    rates.captchaRate = 0.2;
    server.setFaultRates(rates);
    const std::vector<std::string> first = Outcomes(server, preview, 200);
    const FaultsSeen seen = server.faultsSeen();
    EXPECT_EQ(seen.requests, 200u);
    const auto count = [&](const std::string& what) { return std::count(first.begin(), first.end(), what); };
    // Every counter must match what the client saw exactly, with the 500, 502 and 503 answers
    // together counted as errors.
    EXPECT_EQ(static_cast<std::uint64_t>(count("500") + count("502") + count("503")), seen.errors);
    EXPECT_EQ(static_cast<std::uint64_t>(count("drop")), seen.drops);
    EXPECT_EQ(static_cast<std::uint64_t>(count("captcha")), seen.captchas);
    // Near their rates: 40 errors, 16 drops (10% of the rest), 29 captchas (20% of the rest) expected.
    EXPECT_GT(seen.errors, 20u);
    EXPECT_LT(seen.errors, 65u);
    EXPECT_GT(seen.drops, 4u);
    EXPECT_LT(seen.drops, 35u);
    EXPECT_GT(seen.captchas, 10u);
    EXPECT_LT(seen.captchas, 50u);
    // Every answer that is not faulted is a plain 200.
    EXPECT_EQ(count("200"),
              200 - count("500") - count("502") - count("503") - count("drop") - count("captcha"));

    // The same seed draws the same faults; the captcha is the preview's alone; a prefix limits the faults.
    server.setFaultRates(rates);
    // Setting the same rates again restarts the seeded draw, so the 200 outcomes repeat in the
    // same order.
    EXPECT_EQ(Outcomes(server, preview, 200), first);
    rates.errorRate = rates.dropRate = 0;
    rates.captchaRate = 1;
    server.setFaultRates(rates);
    EXPECT_EQ(Outcomes(server, "/vendor/news", 5), std::vector<std::string>(5, "200"));
    // Setting rates restarts the counters, so this 0 shows a captcha rate of 1 has no effect off
    // the preview path.
    EXPECT_EQ(server.faultsSeen().captchas, 0u);
    rates.pathPrefix = "/vendor/";
    rates.errorRate = 1;
    // statuses narrows the random errors to 502 alone.
    rates.statuses = {502};
    server.setFaultRates(rates);
    EXPECT_EQ(Outcomes(server, "/vendor/news", 3), std::vector<std::string>(3, "502"));
    EXPECT_EQ(Outcomes(server, "/test/utf8", 3), std::vector<std::string>(3, "200"));
    // Only requests under the prefix are counted, so the three /test/utf8 requests are not.
    EXPECT_EQ(server.faultsSeen().requests, 3u);
    server.clearFaultRates();
    EXPECT_EQ(Outcomes(server, "/vendor/news", 2), std::vector<std::string>(2, "200"));
}

TEST_F(WireTest, StopEndsAConnectionThatWaitsOnLatency) {
    Faults f;
    f.latencyMs = 60000;
    server.setFaults(f);
    // The request is recorded before the latency delays its answer, so the loop below waits only
    // until the server holds it.
    std::thread client([&] { Get(url("/vendor/news")); });
    while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.stop();  // must not wait out the latency
    client.join();
    // Port 0 shows the server is stopped, and the join above shows the client was released without
    // waiting 60 seconds.
    EXPECT_EQ(server.port(), 0);
}

// The vendor's release: the program, its signature under the vendor's key, and the broken downloads.
TEST_F(WireTest, TheReleaseIsServedSignedAndCanBeCutOrUnsized) {
    // The server signs with this generated Ed25519 private key, passed to it as PEM, while the
    // test keeps the key to verify signatures.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ASSERT_NE(key, nullptr);
    BIO* mem = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(mem, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* pem = nullptr;
    const long pemSize = BIO_get_mem_data(mem, &pem);
    Release release;
    release.fileName = "../Velbrin5";
    release.program = std::string(100000, 'p');
    release.signingKey.assign(pem, static_cast<std::size_t>(pemSize));
    BIO_free(mem);
    server.setRelease(release);
    const auto verifies = [key](const std::string& signature, const std::string& bytes) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 takes no separate digest, so verification uses the one-shot DigestVerify with a
        // null digest.
        const bool ok =
            EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
        EVP_MD_CTX_free(ctx);
        return ok;
    };

    // The version line is the version, the download URL and the file name, joined by '|' and
    // ending in a newline.
    EXPECT_EQ(Get(url("/vendor/version")).body, "24.1.0|" + url(kReleaseDownloadPath) + "|../Velbrin5\n");
    const Answer program = Get(url(kReleaseDownloadPath));
    EXPECT_EQ(program.body, release.program);
    EXPECT_EQ(program.header("Content-Length"), "100000");
    const Answer signature = Get(url(kReleaseSignaturePath));
    // 64 bytes is the size of an Ed25519 signature.
    EXPECT_EQ(signature.body.size(), 64u);
    // What is signed is the release's statement: its version and file name bound to its bytes.
    const std::string statement = ReleaseStatement("24.1.0", "../Velbrin5", release.program);
    EXPECT_EQ(statement.rfind("Velbrin5 release\nversion: 24.1.0\nfile: ../Velbrin5\nsha256: ", 0), 0u);
    EXPECT_TRUE(verifies(signature.body, statement));
    // The same signature must fail over the bare program bytes, showing it covers the statement
    // alone.
    EXPECT_FALSE(verifies(signature.body, release.program));

    release.bytesOnlySignature = true;  // the old form, over the bytes alone
    server.setRelease(release);
    EXPECT_TRUE(verifies(Get(url(kReleaseSignaturePath)).body, release.program));
    release.bytesOnlySignature = false;

    release.badSignature = true;
    server.setRelease(release);
    // A bad signature must no longer verify against the statement.
    EXPECT_FALSE(verifies(Get(url(kReleaseSignaturePath)).body, statement));

    release.truncated = true;
    server.setRelease(release);
    const Answer cut = Get(url(kReleaseDownloadPath));
    EXPECT_EQ(cut.curlCode, 18);  // CURLE_PARTIAL_FILE: the connection closed before the announced length
    // Half of the 100000 announced bytes arrive before the server closes.
    EXPECT_EQ(cut.body.size(), 50000u);

    release.truncated = false;
    release.withoutLength = true;
    server.setRelease(release);
    const Answer unsized = Get(url(kReleaseDownloadPath));
    EXPECT_EQ(unsized.curlCode, 0);
    // No Content-Length is sent, yet the body arrives whole because the server closing the
    // connection ends it.
    EXPECT_EQ(unsized.header("Content-Length"), "");
    EXPECT_EQ(unsized.body, release.program);

    release.signingKey.clear();
    server.setRelease(release);
    // With no signing key the signature path answers 404.
    EXPECT_EQ(Get(url(kReleaseSignaturePath)).status, 404);
    EVP_PKEY_free(key);
}

}  // namespace
}  // namespace velbrin::sandbox
