/*
 * Builds the keyword lock request body by plain string concatenation, so member order, spacing and
 * value types match the page's request exactly. LockText carries the values that vary.
 * HandWrittenGroup writes one adgroup object, and HandWrittenLockBody embeds it twice, under
 * adgroup and nccAdgroup. Tests send the result as the well-formed request and derive malformed
 * ones by replacing pieces of its text.
 */
#pragma once
// The keyword lock request written out by hand, character for character as the ad-management page
// sends it: the reference the program's body is compared with, and the sandbox's well-formed request.
#include <string>

namespace velbrin::testing {

struct LockText {
    // customerId and bidAmt are written unquoted as JSON numbers, the others inside quotes. No
    // value is escaped, so none may hold a quote or a backslash.
    std::string keywordId, keyword, customerId, groupId, campaignId, bidAmt;  // as written into the JSON
    bool lock = false;
};

// The group's name is the keyword text, and userLock and status follow t.lock: PAUSED when locked,
// ELIGIBLE otherwise. Only the statusReason comes from the caller.
inline std::string HandWrittenGroup(const LockText& t, const std::string& reason) {
    const std::string lock = t.lock ? "true" : "false";
    return R"({"nccAdgroupId":")" + t.groupId + R"(","customerId":)" + t.customerId +
           R"(,"nccCampaignId":")" + t.campaignId + R"(","mobileChannelId":"","pcChannelId":"","bidAmt":)" +
           t.bidAmt + R"(,"name":")" + t.keyword + R"(","userLock":)" + lock +
           R"(,"useDailyBudget":false,"useKeywordPlus":false,"useCloseVariant":true,"keywordPlusWeight":100,)"
           R"("contentsNetworkBidAmt":70,"useCntsNetworkBidAmt":false,"mobileNetworkBidWeight":100,)"
           R"("pcNetworkBidWeight":100,"dailyBudget":0,"budgetLock":false,"delFlag":false,"regTm":"","editTm":"",)"
           R"("targetSummary":{"pcMobile":"all","media":"all"},"pcChannelKey":"","mobileChannelKey":"","status":")" +
           (t.lock ? "PAUSED" : "ELIGIBLE") + R"(","statusReason":")" + reason +
           R"(","expectCost":0,"migType":0,"adgroupAttrJson":{"campaignTp":1},"adRollingType":"",)"
           R"("adgroupType":"WEB_SITE","systemBiddingType":"NONE","useCntsNetworkBidWeight":false,)"
           R"("contentsNetworkBidWeight":100,"sharedBudgetLock":false})";
}

// The keyword's own status stays ELIGIBLE whatever the lock. With lock true the adgroup copy says
// PAUSED/KEYWORD_PAUSED and the nccAdgroup copy PAUSED with an empty reason. With lock false both
// copies say ELIGIBLE, with reasons ELIGIBLE and "".
inline std::string HandWrittenLockBody(const LockText& t) {
    return R"({"nccKeywordId":")" + t.keywordId + R"(","keyword":")" + t.keyword + R"(","customerId":)" +
           t.customerId + R"(,"nccAdgroupId":")" + t.groupId + R"(","nccCampaignId":")" + t.campaignId +
           R"(","userLock":)" + (t.lock ? "true" : "false") + R"(,"inspectStatus":"APPROVED","bidAmt":)" +
           t.bidAmt +
           R"(,"useGroupBidAmt":false,"delFlag":false,"regTm":"","editTm":"","status":"ELIGIBLE",)"
           R"("statusReason":"ELIGIBLE","nccQi":{"qiGrade":4},"adgroup":)" +
           HandWrittenGroup(t, t.lock ? "KEYWORD_PAUSED" : "ELIGIBLE") + R"(,"nccAdgroup":)" +
           HandWrittenGroup(t, "") + R"(,"managedKeyword":{"keyword":")" + t.keyword +
           R"(","isAdult":false,"isRestricted":false,"isSeason":false,"isSellProhibit":false,)"
           R"("isLowSearchVolume":true,"regTm":"","editTm":""},"campaignTp":"WEB_SITE"})";
}

}  // namespace velbrin::testing
