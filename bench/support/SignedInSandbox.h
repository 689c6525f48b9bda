#pragma once
// A sandbox ad centre on loopback for a benchmark: the base addresses point at it and the session is
// signed in as one of its accounts, as a sign-in leaves it (without the sign-in's own requests).
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "sandbox/Sandbox.h"
#include "tests/support/StdText.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velbrin::bench {

using velbrin::testing::Q;

// Points the program at the server, trusting caFile ("" for plain http), with the transport's
// connection setting, and signs the session in as the login. False when the login has no tokens.
inline bool UseSandbox(sandbox::Server& server, const char* loginId, std::int64_t customerId,
                       const std::string& caFile = {}, bool reuseConnections = false) {
    Endpoints endpoints = Endpoints::ForSandbox(Q(server.baseUrl()));
    endpoints.CaFile = Q(caFile);
    endpoints.ReuseConnections = reuseConnections;
    SetCurrentEndpoints(endpoints);
    const auto tokens = server.issueTokens(loginId);
    if (!tokens) return false;
    auto& store = SessionCredentials::instance();
    store.SetSessionTokens(Q(tokens->first), Q(tokens->second));
    store.setCustomerId(QString::number(customerId));
    store.setLoginId(Q(loginId));
    return true;
}

// Null when the server could not start or the account has no tokens.
inline std::unique_ptr<sandbox::Server> StartSignedInSandbox(const char* loginId, std::int64_t customerId,
                                                             const sandbox::Options& options = {},
                                                             const std::string& caFile = {}) {
    auto server = std::make_unique<sandbox::Server>(options);
    if (!server->start() || !UseSandbox(*server, loginId, customerId, caFile)) return nullptr;
    return server;
}

}  // namespace velbrin::bench
