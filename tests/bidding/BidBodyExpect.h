/*
 * ExpectBidBody parses the text, demands a compact one-element array, and checks the keyword
 * object's member names in order and each value against BidFields. It passes the two nested group
 * objects to ExpectAdgroup, which compares them with a fixed template. Keys gives the members in
 * the order they were written, since ordered_json keeps that order, and every order check rests on
 * it.
 */
#pragma once
// Checks a bid body member by member and in order; used on what the engine built and on what the
// sandbox received.
#include "bidding/BidBody.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velbrin::testing {

using OJson = nlohmann::ordered_json;

// On an ordered_json object, iteration follows insertion order, which for a parsed value is the
// order in the text.
inline std::vector<std::string> Keys(const OJson& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Only the three ids, status, statusReason and adRollingType vary; every other member must match
// the template, including the numbers 70 and 528.
inline void ExpectAdgroup(const OJson& g, const BidFields& f, const std::string& status,
                          const std::string& reason, const std::string& rolling) {
    const OJson expected = OJson::parse(
        R"({"nccAdgroupId":"","customerId":"","nccCampaignId":"","mobileChannelId":"","pcChannelId":"",)"
        R"("bidAmt":70,"name":"","userLock":false,"useDailyBudget":false,"useKeywordPlus":true,)"
        R"("useCloseVariant":true,"keywordPlusWeight":100,"contentsNetworkBidAmt":70,"useCntsNetworkBidAmt":false,)"
        R"("mobileNetworkBidWeight":100,"pcNetworkBidWeight":100,"dailyBudget":0,"budgetLock":false,)"
        R"("delFlag":false,"regTm":"","editTm":"","targetSummary":{"pcMobile":"all","media":"all"},)"
        R"("pcChannelKey":"","mobileChannelKey":"","status":"","statusReason":"","expectCost":528,"migType":0,)"
        R"("adgroupAttrJson":{"campaignTp":1},"adRollingType":"","adgroupType":"WEB_SITE",)"
        R"("systemBiddingType":"NONE","useCntsNetworkBidWeight":false,"contentsNetworkBidWeight":100,)"
        R"("sharedBudgetLock":false})");
    // Assigning to a key that already exists keeps its position, so want keeps the template's
    // order.
    OJson want = expected;
    want["nccAdgroupId"] = f.adgroupId.toStdString();
    want["customerId"] = f.customerId.toStdString();
    want["nccCampaignId"] = f.campaignId.toStdString();
    want["status"] = status;
    want["statusReason"] = reason;
    want["adRollingType"] = rolling;
    // Compared apart from the dump, so a wrong order shows as a list of names rather than only as
    // two differing texts.
    EXPECT_EQ(Keys(g), Keys(want));
    EXPECT_EQ(g.dump(), want.dump());
}

// The body must be one compact array of one keyword object with every member in its place.
inline void ExpectBidBody(const std::string& body, const BidFields& f) {
    // With no callback and exceptions off, malformed text yields a discarded value instead of a
    // throw, so the assertion can print the body.
    const OJson parsed = OJson::parse(body, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << body;
    ASSERT_TRUE(parsed.is_array());
    ASSERT_EQ(parsed.size(), 1u);
    // A default dump has no blanks and keeps member order, so equality means the body arrived
    // compact with nothing reordered.
    EXPECT_EQ(parsed.dump(), body) << "not compact";
    const OJson& k = parsed[0];
    const std::vector<std::string> order = {
        "nccKeywordId",  "keyword",      "customerId",     "nccAdgroupId", "nccCampaignId", "userLock",
        "inspectStatus", "bidAmt",       "useGroupBidAmt", "delFlag",      "regTm",         "editTm",
        "status",        "statusReason", "nccQi",          "adgroup",      "nccAdgroup",    "managedKeyword",
        "campaignTp",    "id",           "labels"};
    ASSERT_EQ(Keys(k), order);
    const auto text = [](const QString& s) { return OJson(s.toStdString()); };
    EXPECT_EQ(k["nccKeywordId"], text(f.keywordId));
    EXPECT_EQ(k["keyword"], text(f.keyword));
    EXPECT_EQ(k["customerId"], text(f.customerId));
    EXPECT_EQ(k["nccAdgroupId"], text(f.adgroupId));
    EXPECT_EQ(k["nccCampaignId"], text(f.campaignId));
    EXPECT_EQ(k["userLock"], OJson(false));
    EXPECT_EQ(k["inspectStatus"], text(f.inspectStatus));
    // The bid goes out as a JSON string, "540" rather than 540.
    EXPECT_TRUE(k["bidAmt"].is_string());
    EXPECT_EQ(k["bidAmt"], text(f.bidAmt));
    EXPECT_EQ(k["useGroupBidAmt"], OJson(false));
    EXPECT_EQ(k["delFlag"], OJson(false));
    EXPECT_EQ(k["regTm"], OJson(""));
    EXPECT_EQ(k["editTm"], OJson(""));
    EXPECT_EQ(k["status"], text(f.status));
    EXPECT_EQ(k["statusReason"], text(f.statusReason));
    EXPECT_EQ(k["nccQi"].dump(), R"({"qiGrade":4})");
    // The adgroup copy carries the keyword's status, its reason and PERFORMANCE, while nccAdgroup
    // leaves those three empty.
    ExpectAdgroup(k["adgroup"], f, f.status.toStdString(), f.statusReason.toStdString(), "PERFORMANCE");
    ExpectAdgroup(k["nccAdgroup"], f, "", "", "");
    OJson managed = OJson::parse(
        R"({"keyword":"","isAdult":false,"isRestricted":false,"isSeason":false,"isSellProhibit":false,)"
        R"("isLowSearchVolume":false,"regTm":"","editTm":""})");
    managed["keyword"] = f.keyword.toStdString();
    EXPECT_EQ(k["managedKeyword"].dump(), managed.dump());
    EXPECT_EQ(k["campaignTp"], OJson("WEB_SITE"));
    EXPECT_EQ(k["id"], text(f.keywordId));
    EXPECT_EQ(k["labels"].dump(), "[]");
}

}  // namespace velbrin::testing
