#pragma once
// A sandbox ad centre on loopback with every base address pointed at it and the log lines captured.
// The program state around it is reset for each test by the test entry (ProgramState.h).
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "sandbox/Sandbox.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StdText.h"

#include <gtest/gtest.h>
#include <QString>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velbrin::testing {

class SandboxTest : public ::testing::Test {
  protected:
    // Set before SetUp runs to serve HTTPS with a fresh test CA.
    bool useTls_ = false;

    void SetUp() override {
        // The sandbox's TLS accept can write an alert to a client that already hung up (a refused
        // certificate); in-process that must not end the test program.
        std::signal(SIGPIPE, SIG_IGN);
        sandbox::Options options;
        if (useTls_) {
            certs_ = sandbox::MakeTestCertificates();
            options.certFile = certs_.certFile;
            options.keyFile = certs_.keyFile;
        }
        server_ = std::make_unique<sandbox::Server>(options);
        ASSERT_TRUE(server_->start());
        Endpoints endpoints = Endpoints::ForSandbox(base());
        if (useTls_) endpoints.CaFile = Q(certs_.caFile);
        SetCurrentEndpoints(endpoints);
        log_ = std::make_unique<LogCapture>();
    }

    void TearDown() override {
        log_.reset();
        if (server_) server_->stop();
    }

    // The session as a sign-in leaves it for the sandbox's advertiser, without the sign-in's requests.
    void signInWithIssuedTokens() {
        const auto tokens = server_->issueTokens(sandbox::kAdvertiserLoginId);
        ASSERT_TRUE(tokens.has_value());
        auto& session = SessionCredentials::instance();
        session.SetSessionTokens(Q(tokens->first), Q(tokens->second));
        session.setCustomerId(QString::number(sandbox::kAdvertiserCustomerId));
    }

    QString base() const { return Q(server_->baseUrl()); }
    QString url(const char* pathAndQuery) const { return base() + QString::fromUtf8(pathAndQuery); }

    std::vector<sandbox::RecordedRequest> requests() const { return server_->requests(); }
    // The requests of one method to one path (query left out), in order.
    std::vector<sandbox::RecordedRequest> requests(const std::string& method, const std::string& path) const {
        std::vector<sandbox::RecordedRequest> out;
        for (const auto& r : server_->requests())
            if (r.method == method && r.path == path) out.push_back(r);
        return out;
    }
    sandbox::RecordedRequest lastRequest() const {
        const auto all = server_->requests();
        EXPECT_FALSE(all.empty());
        return all.empty() ? sandbox::RecordedRequest{} : all.back();
    }
    void answerWithBody(const std::string& body, const std::string& pathPrefix = "", int count = -1) {
        sandbox::Faults f;
        f.pathPrefix = pathPrefix;
        f.count = count;
        f.body = body;
        server_->setFaults(f);
    }
    void answerStatus(const std::string& pathPrefix, int status) {
        sandbox::Faults f;
        f.pathPrefix = pathPrefix;
        f.status = status;
        server_->setFaults(f);
    }

    // The seeded advertiser's campaign or group of that name.
    sandbox::CampaignInfo campaign(const char* name) const {
        for (const auto& c : server_->campaigns())
            if (c.name == name) return c;
        throw std::runtime_error(std::string("no campaign ") + name);
    }
    sandbox::GroupInfo group(const std::string& name) const {
        if (auto g = server_->groupNamed(name)) return *g;
        throw std::runtime_error("no group " + name);
    }

    sandbox::TestCertificates certs_;
    std::unique_ptr<sandbox::Server> server_;
    std::unique_ptr<LogCapture> log_;
};

}  // namespace velbrin::testing
