// Connections as the sandbox sees them: a fresh one per call by default; with [Network] ReuseConnections
// one per thread and host, credentials still per request, and a kept connection the server dropped
// tried once more on a new one.
#include "api/HttpTransport.h"
#include "tests/support/SandboxFixture.h"

#include <filesystem>
#include <map>
#include <set>
#include <thread>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// The fixture turns reuse on and off through the current Endpoints, where the [Network]
// ReuseConnections setting lives.
class ConnectionReuse : public SandboxTest {
  protected:
    void reuse(bool on) {
        Endpoints e = CurrentEndpoints();
        e.ReuseConnections = on;
        SetCurrentEndpoints(e);
    }
    // Returns the distinct connection ids the sandbox recorded for the given requests.
    static std::set<std::uint64_t> Connections(const std::vector<sandbox::RecordedRequest>& requests) {
        std::set<std::uint64_t> ids;
        for (const auto& r : requests) ids.insert(r.connection);
        return ids;
    }
};

TEST_F(ConnectionReuse, OffByDefaultEveryCallOpensItsOwnConnection) {
    // With reuse off, the five calls through four different entry points make five requests on
    // five connections, and the server accepts five.
    ASSERT_FALSE(CurrentEndpoints().ReuseConnections);
    const QString bearer = QStringLiteral("Bearer t");
    EXPECT_FALSE(ApiGet(url("/test/utf8"), bearer).startsWith(QStringLiteral("Error: ")));
    EXPECT_FALSE(
        ApiPut(url("/test/echo"), bearer, QStringLiteral("{}")).startsWith(QStringLiteral("Error: ")));
    EXPECT_FALSE(PlainGet(url("/test/utf8")).startsWith(QStringLiteral("Error: ")));
    EXPECT_FALSE(Common_httpGet(url("/test/utf8")).startsWith(QStringLiteral("Error: ")));
    EXPECT_FALSE(ApiGet(url("/test/utf8"), bearer).startsWith(QStringLiteral("Error: ")));
    EXPECT_EQ(requests().size(), 5u);
    EXPECT_EQ(Connections(requests()).size(), 5u);
    EXPECT_EQ(server_->connectionsAccepted(), 5u);
}

TEST_F(ConnectionReuse, OnEachThreadKeepsOneConnectionPerHostAndSendsEachRequestsOwnCredentials) {
    sandbox::Server second;
    ASSERT_TRUE(second.start());
    // With two servers, each thread's one connection per host can be counted on each server
    // separately.
    const QString hosts[] = {base(), Q(second.baseUrl())};
    reuse(true);
    constexpr int threads = 3;
    constexpr int perHost = 4;
    std::vector<std::thread> workers;
    std::atomic<int> answered{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perHost; ++i)
                for (const QString& host : hosts) {
                    const QString bearer = QStringLiteral("Bearer t%1-%2").arg(t).arg(i);
                    const QString result = ApiGet(host + QStringLiteral("/test/echo-headers"), bearer);
                    if (result.contains(bearer)) ++answered;
                }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(answered.load(), threads * perHost * 2);  // every answer echoed its own request's token

    for (const sandbox::Server* server : {server_.get(), &second}) {
        SCOPED_TRACE(server->baseUrl());
        const auto seen = server->requests();
        // Each server gets threads × perHost = 12 requests over exactly threads = 3 connections.
        EXPECT_EQ(seen.size(), static_cast<size_t>(threads * perHost));
        EXPECT_EQ(server->connectionsAccepted(), static_cast<std::uint64_t>(threads));
        // A connection carries one thread's requests only.
        std::map<std::uint64_t, std::set<std::string>> threadsOnConnection;
        for (const auto& r : seen) {
            const std::string token = r.header("Authorization").value_or("");
            // "Bearer t2-0" becomes "Bearer t2"; a connection whose set has one entry served a
            // single thread.
            threadsOnConnection[r.connection].insert(token.substr(0, token.find('-')));
        }
        EXPECT_EQ(threadsOnConnection.size(), static_cast<size_t>(threads));
        for (const auto& [connection, owners] : threadsOnConnection)
            EXPECT_EQ(owners.size(), 1u) << connection;
    }
    second.stop();
}

TEST_F(ConnectionReuse, ADroppedConnectionIsTriedOnceMoreOnlyWhenItWasAKeptOne) {
    struct Case {
        const char* name;
        bool reuse;
        int drops;        // requests the server drops, from the second on
        bool answered;    // the second call's result is the answer
        size_t attempts;  // requests the server saw for the second call
        size_t connections;
    };
    // Traces: with reuse off, the PUT opens a second connection that is dropped, so the drop is
    // the result. With reuse on and one drop, the kept connection is dropped and a new one
    // answers: 1 + 2 requests over 2 connections. With two drops, the new one fails too and there
    // is no third try.
    const Case cases[] = {
        {"fresh connections: the drop is the result", false, 1, false, 1, 2},
        {"kept connection dropped: a new one answers", true, 1, true, 2, 2},
        {"the new one dropped too: no third try", true, 2, false, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox::Server server;
        ASSERT_TRUE(server.start());
        const QString at = Q(server.baseUrl()) + QStringLiteral("/test/utf8");
        reuse(c.reuse);
        // The first call succeeds before any fault is set. With reuse on, it leaves the connection
        // that the PUT will then find dropped.
        ASSERT_EQ(PlainGet(at), QString::fromUtf8(sandbox::kKoreanTestText));
        sandbox::Faults drop;
        drop.dropConnection = true;
        drop.count = c.drops;
        server.setFaults(drop);
        const QString result = ApiPut(at, QStringLiteral("Bearer t"), QStringLiteral("{\"bidAmt\":70}"));
        EXPECT_EQ(result == QString::fromUtf8(sandbox::kKoreanTestText), c.answered) << result.toStdString();
        EXPECT_EQ(result.startsWith(QStringLiteral("Error: ")), !c.answered);
        const auto seen = server.requests();
        ASSERT_EQ(seen.size(), 1 + c.attempts);
        // A retried request carries the same PUT body as the first try.
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].body, "{\"bidAmt\":70}");
        EXPECT_EQ(Connections(seen).size(), c.connections);
        server.stop();
    }
}

TEST_F(ConnectionReuse, TurningTheSettingOffClosesTheKeptConnection) {
    // Trace: call one opens connection one and keeps it. Turning reuse off closes it, so call two
    // opens connection two. With reuse on again, call three opens connection three and call four
    // reuses it, for three accepts.
    reuse(true);
    ASSERT_FALSE(PlainGet(url("/test/utf8")).startsWith(QStringLiteral("Error: ")));
    // Turning the setting off closes the kept connection: the next call opens its own.
    reuse(false);
    ASSERT_FALSE(PlainGet(url("/test/utf8")).startsWith(QStringLiteral("Error: ")));
    reuse(true);
    ASSERT_FALSE(PlainGet(url("/test/utf8")).startsWith(QStringLiteral("Error: ")));
    ASSERT_FALSE(PlainGet(url("/test/utf8")).startsWith(QStringLiteral("Error: ")));
    EXPECT_EQ(server_->connectionsAccepted(), 3u);
}

// The TLS variant only sets useTls_ before the base SetUp, because ConnectionReuse has no SetUp of
// its own.
class ConnectionReuseTls : public ConnectionReuse {
  protected:
    void SetUp() override {
        useTls_ = true;
        SandboxTest::SetUp();
    }
};

TEST_F(ConnectionReuseTls, AChangedCaFileClosesTheKeptConnectionAndVerifiesAgain) {
    reuse(true);
    ASSERT_FALSE(PlainGet(url("/test/utf8")).startsWith(QStringLiteral("Error: ")));
    ASSERT_FALSE(PlainGet(url("/test/utf8")).startsWith(QStringLiteral("Error: ")));
    EXPECT_EQ(server_->connectionsAccepted(), 1u);
    const sandbox::TestCertificates other = sandbox::MakeTestCertificates();
    Endpoints e = CurrentEndpoints();
    // A CA from freshly made certificates did not sign the sandbox's certificate, so the next call
    // must fail verification.
    e.CaFile = Q(other.caFile);
    SetCurrentEndpoints(e);
    EXPECT_TRUE(PlainGet(url("/test/utf8")).startsWith(QStringLiteral("Error: ")));
    // Still two requests: the call failed before sending anything, rather than going out on the
    // connection verified earlier.
    EXPECT_EQ(requests().size(), 2u);  // the request did not go out on the connection verified before
    std::filesystem::remove_all(other.dir);
}

}  // namespace
