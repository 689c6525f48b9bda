// Requests per second of ApiGet to the sandbox on loopback: a fresh libcurl handle per request (what
// the program does) beside one handle reused for every request, over plain HTTP and over TLS.
#include "api/HttpRequest.h"
#include "api/HttpTransport.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "sandbox/Sandbox.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <memory>

using namespace velbrin;

namespace {

struct Target {
    std::unique_ptr<sandbox::Server> server;
    sandbox::TestCertificates certs;
    QString url;
    QString authorization;
    QString caFile;
};

Target& SandboxTarget(bool tls) {
    static Target targets[2];
    Target& t = targets[tls ? 1 : 0];
    if (!t.server) {
        std::signal(SIGPIPE, SIG_IGN);  // an in-process server writing to a closed peer must not end the run
        sandbox::Options options;
        if (tls) {
            t.certs = sandbox::MakeTestCertificates();
            options.certFile = t.certs.certFile;
            options.keyFile = t.certs.keyFile;
            t.caFile = QString::fromStdString(t.certs.caFile);
        }
        t.server = std::make_unique<sandbox::Server>(options);
        if (!t.server->start()) return t;
        const auto pair = t.server->issueTokens(sandbox::kAdvertiserLoginId);
        t.authorization =
            QStringLiteral("Bearer ") + QString::fromStdString(pair ? pair->first : std::string());
        t.url = QString::fromStdString(t.server->baseUrl()) + QStringLiteral("/api/membership");
    }
    Endpoints e = Endpoints::ForSandbox(QString::fromStdString(t.server->baseUrl()));
    e.CaFile = t.caFile;
    SetCurrentEndpoints(e);
    return t;
}

bool Answered(const QString& result) {
    return result.contains(QStringLiteral("\"customerId\""));
}

void BM_ApiGetFreshHandle(benchmark::State& state) {
    Target& t = SandboxTarget(state.range(0) != 0);
    for (auto _ : state) {
        const QString result = ApiGet(t.url, t.authorization);
        if (!Answered(result)) {
            state.SkipWithError(result.toStdString().c_str());
            break;
        }
    }
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same request on one handle: no handle set-up, CA store or TLS session built again.
void BM_ApiGetReusedHandle(benchmark::State& state) {
    Target& t = SandboxTarget(state.range(0) != 0);
    http::ReusedHandle handle;
    http::Request request;
    request.url = t.url;
    request.authorization = t.authorization;
    for (auto _ : state) {
        request.cookie = SessionCredentials::instance().Snapshot().cookie;
        const http::Exchange e = handle.perform(request);
        if (!Answered(e.result)) {
            state.SkipWithError(e.result.toStdString().c_str());
            break;
        }
    }
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_ApiGetFreshHandle)->ArgName("tls")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_ApiGetReusedHandle)->ArgName("tls")->Arg(0)->Arg(1)->UseRealTime();

BENCHMARK_MAIN();
