#pragma once
// A started sandbox and a signed-in advertiser, for the ad-centre suites.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sandbox/Sandbox.h"
#include "tests/sandbox/TestClient.h"

namespace velbrin::sandbox {

class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        const auto pair = server.issueTokens(kAdvertiserLoginId);
        ASSERT_TRUE(pair.has_value());
        token = pair->first;
    }
    std::string url(const std::string& path) const { return server.baseUrl() + path; }
    nlohmann::json getJson(const std::string& path, const std::string& bearer) const {
        const testing::Answer a = testing::Get(url(path), bearer);
        EXPECT_EQ(a.status, 200) << path << " " << a.body;
        return nlohmann::json::parse(a.body, nullptr, false);
    }
    nlohmann::json getJson(const std::string& path) const { return getJson(path, token); }

    Server server;
    std::string token;
};

}  // namespace velbrin::sandbox
