#pragma once
// A sandbox ad centre on loopback for a benchmark: the base addresses point at it and the session is
// signed in as one of its accounts, as a sign-in leaves it (without the sign-in's own requests).
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "sandbox/Sandbox.h"
#include "tests/support/StdText.h"

#include <cstdint>
#include <memory>

namespace velbrin::bench {

using velbrin::testing::Q;

// Null when the server could not start or the account has no tokens.
inline std::unique_ptr<sandbox::Server> StartSignedInSandbox(const char* loginId, std::int64_t customerId) {
    auto server = std::make_unique<sandbox::Server>();
    if (!server->start()) return nullptr;
    SetCurrentEndpoints(Endpoints::ForSandbox(Q(server->baseUrl())));
    const auto tokens = server->issueTokens(loginId);
    if (!tokens) return nullptr;
    auto& store = SessionCredentials::instance();
    store.SetSessionTokens(Q(tokens->first), Q(tokens->second));
    store.setCustomerId(QString::number(customerId));
    store.setLoginId(Q(loginId));
    return server;
}

}  // namespace velbrin::bench
