// Requests from several threads at once, as the bid loops and the browser hook make them.
#include "api/HttpTransport.h"
#include "tests/support/SandboxFixture.h"

#include <thread>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// Sets useTls_ before the base SetUp runs, so the sandbox starts as an HTTPS server.
class TransportThreadsTls : public SandboxTest {
  protected:
    void SetUp() override {
        useTls_ = true;
        SandboxTest::SetUp();
    }
};

}  // namespace

// Four threads make six calls each, the odd-numbered threads an authenticated ApiGet and the even
// ones PlainGet. Meanwhile thread 0 keeps rewriting the stored cookie. Every call must succeed and
// every recorded request must be TLS.
TEST_F(TransportThreadsTls, ParallelCallsShareNothingButTheTrustedRoots) {
    // Real tokens from the sandbox, because /api/membership must answer with a customerId.
    const auto pair = server_->issueTokens(sandbox::kAdvertiserLoginId);
    ASSERT_TRUE(pair);
    const QString bearer = QStringLiteral("Bearer ") + Q(pair->first);
    SessionCredentials::instance().setCookie(QStringLiteral("NSI=c"));
    constexpr int threads = 4;
    constexpr int perThread = 6;
    std::vector<std::thread> workers;
    std::atomic<int> answered{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                const QString result =
                    t % 2 ? ApiGet(url("/api/membership"), bearer) : PlainGet(url("/test/utf8"));
                const bool ok = t % 2 ? result.contains(QStringLiteral("\"customerId\""))
                                      : result == QString::fromUtf8(sandbox::kKoreanTestText);
                EXPECT_TRUE(ok) << result.toStdString();
                if (ok) ++answered;
                // Writes to the shared credential store while other threads read it for their
                // requests.
                if (t == 0) SessionCredentials::instance().setCookie(QStringLiteral("NSI=c%1").arg(i));
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(answered.load(), threads * perThread);
    int tls = 0;
    for (const auto& r : requests()) tls += r.tls ? 1 : 0;
    // 24 TLS requests are expected (4 threads × 6 calls); a single plain request would lower the
    // count.
    EXPECT_EQ(tls, threads * perThread);
}
