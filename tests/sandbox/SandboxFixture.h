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
    // "원피스" of the first campaign's first group (의류 메인), the keyword the market tests move.
    KeywordInfo dressKeyword() const {
        const GroupInfo g = server.groups(server.campaigns()[0].id)[0];
        for (const KeywordInfo& k : server.keywords(g.id))
            if (k.keyword == "원피스") return k;
        return {};
    }

    Server server;
    std::string token;
};

}  // namespace velbrin::sandbox
