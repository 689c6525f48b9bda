// Several requests verifying against freshly built trusted roots at the same moment: the first use of
// a shared root must not write to it while another thread reads it (run under TSan).
#include "api/TrustedRoots.h"
#include "sandbox/Sandbox.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

using velbrin::http::TrustedRoots;

namespace {

X509* ReadCertificate(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return nullptr;
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return cert;
}

// What a TLS handshake does with the roots: verify the server's certificate (each caller reads its own).
bool Verifies(X509_STORE* roots, const std::string& serverCertFile) {
    X509* server = ReadCertificate(serverCertFile);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    const bool ok =
        server && ctx && X509_STORE_CTX_init(ctx, roots, server, nullptr) == 1 && X509_verify_cert(ctx) == 1;
    X509_STORE_CTX_free(ctx);
    X509_free(server);
    return ok;
}

}  // namespace

TEST(TrustedRootsThreads, FreshRootsVerifyFromManyThreadsAtOnce) {
    constexpr int rounds = 4;  // each with a CA never used before, so its first use is raced again
    constexpr int threads = 6;
    for (int round = 0; round < rounds; ++round) {
        const auto certs = velbrin::sandbox::MakeTestCertificates();
        X509_STORE* roots = TrustedRoots(QByteArray::fromStdString(certs.caFile));
        ASSERT_NE(roots, nullptr);
        std::latch start(threads);
        std::atomic<int> verified{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                start.arrive_and_wait();
                if (Verifies(roots, certs.certFile)) ++verified;
            });
        for (auto& w : workers) w.join();
        EXPECT_EQ(verified.load(), threads) << "round " << round;
        X509_STORE_free(roots);
        std::filesystem::remove_all(certs.dir);
    }
}
