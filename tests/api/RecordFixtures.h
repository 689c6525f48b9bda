/*
 * Builds complete ad group, keyword and campaign elements as nlohmann::json values. Each call
 * builds a fresh value, so a test can change or strip members, with Without or by assignment,
 * without touching another test's data. Ids and keyword text are parameters so that lists of
 * distinct elements can be built.
 */
#pragma once
// Complete answer elements as the ad centre sends them; tests derive broken variants from these.
#include <nlohmann/json.hpp>

namespace velbrin::testing {

inline nlohmann::json FullAdgroup(const char* id = "grp-a001-01-000000000000001") {
    // The group has two targets, one with a null "target" and delFlag true, plus a nested
    // targetSummary and adgroupAttrJson. Its regTm is in UTC and its editTm carries +09:00, so
    // time-zone handling is exercised.
    nlohmann::json g = nlohmann::json::parse(R"({
      "nccAdgroupId": "", "customerId": 1234567, "nccCampaignId": "cmp-a001-01-000000000000001",
      "mobileChannelId": "bsn-a001-00-000000000000002", "pcChannelId": "bsn-a001-00-000000000000001",
      "bidAmt": 70, "name": "강남 맛집 그룹", "userLock": false, "useDailyBudget": true,
      "useKeywordPlus": false, "useCloseVariant": true, "keywordPlusWeight": 100,
      "contentsNetworkBidAmt": 70, "useCntsNetworkBidAmt": false, "mobileNetworkBidWeight": 100,
      "pcNetworkBidWeight": 90, "dailyBudget": 50000, "budgetLock": false, "delFlag": false,
      "regTm": "2023-05-01T09:00:00.000Z", "editTm": "2024-01-02T12:30:00.000+09:00",
      "targets": [
        {"nccTargetId": "tgt-1", "ownerId": "grp-1", "targetTp": "TIME_WEEKLY_TARGET",
         "target": {"mon": [1, 2]}, "delFlag": false, "regTm": "2023-05-01T09:00:00Z",
         "editTm": "2023-05-02T09:00:00Z"},
        {"nccTargetId": "tgt-2", "ownerId": "grp-1", "targetTp": "PC_MOBILE_TARGET",
         "target": null, "delFlag": true, "regTm": "2023-05-01T09:00:00Z", "editTm": "2023-05-03T09:00:00Z"}
      ],
      "targetSummary": {"pcMobile": "all", "media": "naver"},
      "pcChannelKey": "https://www.example.co.kr", "mobileChannelKey": "https://m.example.co.kr",
      "status": "ELIGIBLE", "statusReason": "ELIGIBLE", "expectCost": 0, "migType": 0,
      "adgroupAttrJson": {"isTrackingUrl": false}, "adRollingType": "ROUND_ROBIN",
      "adgroupType": "WEB_SITE", "systemBiddingType": "NONE", "useCntsNetworkBidWeight": false,
      "contentsNetworkBidWeight": 100, "sharedBudgetLock": false
    })");
    // The empty "nccAdgroupId" in the literal is only a placeholder. The id is written after
    // parsing because the raw literal cannot take the parameter.
    g["nccAdgroupId"] = id;
    return g;
}

inline nlohmann::json FullKeyword(const char* id = "nkw-a001-01-000000000000001",
                                  const char* text = "강남 맛집") {
    // Here customerId is the text "1234567", while groups and campaigns carry it as a number.
    nlohmann::json k = nlohmann::json::parse(R"({
      "nccKeywordId": "", "keyword": "", "customerId": "1234567",
      "nccAdgroupId": "grp-a001-01-000000000000001", "nccCampaignId": "cmp-a001-01-000000000000001",
      "userLock": false, "inspectStatus": "APPROVED", "bidAmt": 350, "useGroupBidAmt": false,
      "delFlag": false, "regTm": "2023-05-01T09:00:00.000Z", "editTm": "2024-01-02T21:30:00.000+09:00",
      "status": "ELIGIBLE", "statusReason": "ELIGIBLE", "nccQi": {"qiGrade": 4}
    })");
    k["nccKeywordId"] = id;
    k["keyword"] = text;
    return k;
}

inline nlohmann::json FullCampaign(const char* id = "cmp-a001-01-000000000000001") {
    return {{"nccCampaignId", id},       {"customerId", 1234567},    {"name", "파워링크 캠페인"},
            {"userLock", false},         {"campaignTp", "WEB_SITE"}, {"status", "ELIGIBLE"},
            {"statusReason", "ELIGIBLE"}};
}

// The object arrives as a copy, so the caller's element is untouched. Erasing a key that is not
// present leaves the copy unchanged.
inline nlohmann::json Without(nlohmann::json object, const char* key) {
    object.erase(key);
    return object;
}

}  // namespace velbrin::testing
