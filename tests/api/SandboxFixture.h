#pragma once
// A sandbox ad centre on loopback with every base address pointed at it, a clean session store and
// the log lines captured.
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "sandbox/Sandbox.h"

#include <QString>
#include <QStringList>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velbrin::testing {

// Every log line, from any thread.
class LogCapture {
public:
    LogCapture() {
        ActivityLog::instance().setSink([this](int channel, const QString& line) {
            std::lock_guard lock(lock_);
            lines_.emplace_back(channel, line);
        });
    }
    ~LogCapture() { ActivityLog::instance().setSink({}); }

    // The texts after the "[date-time] " stamp, of one channel (-1: all).
    QStringList texts(int channel = -1) const {
        std::lock_guard lock(lock_);
        QStringList out;
        for (const auto& [c, line] : lines_)
            if (channel < 0 || c == channel) out.append(line.section(QStringLiteral("] "), 1));
        return out;
    }
    void clear() {
        std::lock_guard lock(lock_);
        lines_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<std::pair<int, QString>> lines_;
};

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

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
        SessionCredentials::instance().Reset();
        DebugMode = false;
        log_ = std::make_unique<LogCapture>();
    }

    void TearDown() override {
        log_.reset();
        DebugMode = false;
        SessionCredentials::instance().Reset();
        SetCurrentEndpoints(Endpoints());
        if (server_) server_->stop();
    }

    QString base() const { return Q(server_->baseUrl()); }
    QString url(const char* pathAndQuery) const { return base() + QString::fromUtf8(pathAndQuery); }
    std::vector<sandbox::RecordedRequest> requests() const { return server_->requests(); }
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

    sandbox::TestCertificates certs_;
    std::unique_ptr<sandbox::Server> server_;
    std::unique_ptr<LogCapture> log_;
};

}  // namespace velbrin::testing
