/*
 * Checks a keyword-lock request body against a fixed member layout and against the keyword, group,
 * campaign and customer it is addressed to, returning the first fault as text. LockBodyFault walks
 * the keyword object from the top: MemberOrderFault demands exactly the listed member names in
 * exactly their order, and value checks then compare ids with the LockTarget. Both nested group
 * objects go through GroupFault, whose status and reason must agree with the keyword's userLock,
 * while nccQi and managedKeyword get order checks of their own. The checks run in a fixed order
 * and stop at the first fault, so each message names one problem.
 */
#include "sandbox/KeywordLock.h"

#include <vector>

namespace velbrin::sandbox {

using nlohmann::ordered_json;

namespace {

// The top-level members the body must carry, in exactly this order; adding, dropping or moving a
// name here changes which bodies are accepted.
const std::vector<std::string> kKeywordMembers = {
    "nccKeywordId", "keyword",       "customerId",     "nccAdgroupId",   "nccCampaignId",
    "userLock",     "inspectStatus", "bidAmt",         "useGroupBidAmt", "delFlag",
    "regTm",        "editTm",        "status",         "statusReason",   "nccQi",
    "adgroup",      "nccAdgroup",    "managedKeyword", "campaignTp"};

// One member list serves both group objects, adgroup and nccAdgroup, under the same order rule.
const std::vector<std::string> kGroupMembers = {"nccAdgroupId",
                                                "customerId",
                                                "nccCampaignId",
                                                "mobileChannelId",
                                                "pcChannelId",
                                                "bidAmt",
                                                "name",
                                                "userLock",
                                                "useDailyBudget",
                                                "useKeywordPlus",
                                                "useCloseVariant",
                                                "keywordPlusWeight",
                                                "contentsNetworkBidAmt",
                                                "useCntsNetworkBidAmt",
                                                "mobileNetworkBidWeight",
                                                "pcNetworkBidWeight",
                                                "dailyBudget",
                                                "budgetLock",
                                                "delFlag",
                                                "regTm",
                                                "editTm",
                                                "targetSummary",
                                                "pcChannelKey",
                                                "mobileChannelKey",
                                                "status",
                                                "statusReason",
                                                "expectCost",
                                                "migType",
                                                "adgroupAttrJson",
                                                "adRollingType",
                                                "adgroupType",
                                                "systemBiddingType",
                                                "useCntsNetworkBidWeight",
                                                "contentsNetworkBidWeight",
                                                "sharedBudgetLock"};

// managedKeyword's members in order; after the order check only its keyword value is compared.
const std::vector<std::string> kManagedKeywordMembers = {"keyword",  "isAdult",        "isRestricted",
                                                         "isSeason", "isSellProhibit", "isLowSearchVolume",
                                                         "regTm",    "editTm"};

// Passes only when the object's keys equal the list in count and order; ordered_json keeps members
// in the order they were parsed. With members {a,b}: {b,a} gives "member 1 must be a", {a} gives
// "member b is missing", and {a,b,c} gives "unexpected member c". An empty list accepts only {}.
std::optional<std::string> MemberOrderFault(const ordered_json& object,
                                            const std::vector<std::string>& members,
                                            const std::string& where) {
    // A non-object such as an array or null is refused before any key is read.
    if (!object.is_object()) return where + " must be an object";
    std::size_t i = 0;
    for (auto it = object.begin(); it != object.end(); ++it, ++i) {
        // i runs alongside the iterator, so reaching the list's end with keys left means the
        // object has extra members.
        if (i >= members.size()) return where + ": unexpected member " + it.key();
        if (it.key() != members[i])
            return where + ": member " + std::to_string(i + 1) + " must be " + members[i];
    }
    // Fewer keys than names: the first name not reached is reported as missing.
    if (i < members.size()) return where + ": member " + members[i] + " is missing";
    return std::nullopt;
}

// A number or null with the same characters does not count as the text.
bool IsText(const ordered_json& v, const std::string& text) {
    return v.is_string() && v.get<std::string>() == text;
}

// A customer id must be the caller's, as a JSON number.
bool IsCustomer(const ordered_json& v, std::int64_t customerId) {
    // A quoted id or a floating-point number is refused; only a JSON integer of exactly that value
    // passes.
    return v.is_number_integer() && v.get<std::int64_t>() == customerId;
}

// The order check runs first, so every subscript below reads a member already proved present. The
// ids must be the target's, userLock must equal the keyword's lock as a JSON value, and status and
// statusReason must fit that lock.
std::optional<std::string> GroupFault(const ordered_json& g, const std::string& where, const LockTarget& t,
                                      bool lock, const char* statusReason) {
    if (auto fault = MemberOrderFault(g, kGroupMembers, where)) return fault;
    if (!IsText(g["nccAdgroupId"], t.groupId)) return where + ".nccAdgroupId is not the keyword's group";
    if (!IsCustomer(g["customerId"], t.customerId)) return where + ".customerId must be the caller's number";
    if (!IsText(g["nccCampaignId"], t.campaignId))
        return where + ".nccCampaignId is not the keyword's campaign";
    if (!g["bidAmt"].is_number_integer()) return where + ".bidAmt must be a number";
    if (g["userLock"] != ordered_json(lock)) return where + ".userLock differs from the keyword's";
    // Example: lock true needs status "PAUSED" and the given reason; lock false needs "ELIGIBLE".
    if (!IsText(g["status"], lock ? "PAUSED" : "ELIGIBLE")) return where + ".status does not fit userLock";
    if (!IsText(g["statusReason"], statusReason)) return where + ".statusReason does not fit userLock";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> LockBodyFault(const ordered_json& body, const LockTarget& t) {
    if (auto fault = MemberOrderFault(body, kKeywordMembers, "keyword")) return fault;
    // The const subscripts in this function are only reached after the order check at the top has
    // proved every top-level member present.
    if (!IsText(body["nccKeywordId"], t.keywordId))
        return std::string("nccKeywordId does not match the address");
    if (!body["keyword"].is_string()) return std::string("keyword must be a string");
    if (!IsCustomer(body["customerId"], t.customerId))
        return std::string("customerId must be the caller's number");
    if (!IsText(body["nccAdgroupId"], t.groupId))
        return std::string("nccAdgroupId is not the keyword's group");
    if (!IsText(body["nccCampaignId"], t.campaignId))
        return std::string("nccCampaignId is not the keyword's campaign");
    // userLock is proved Boolean here because get<bool> below would throw on any other type.
    if (!body["userLock"].is_boolean()) return std::string("userLock must be a Boolean");
    if (!body["bidAmt"].is_number_integer()) return std::string("bidAmt must be a number");
    // nccQi must be an object whose only member is qiGrade; the grade's value is not examined.
    if (auto fault = MemberOrderFault(body["nccQi"], {"qiGrade"}, "nccQi")) return fault;
    const bool lock = body["userLock"].get<bool>();
    // adgroup's reason follows the lock: "KEYWORD_PAUSED" when locked, "ELIGIBLE" when not.
    if (auto fault = GroupFault(body["adgroup"], "adgroup", t, lock, lock ? "KEYWORD_PAUSED" : "ELIGIBLE"))
        return fault;
    // The second group object carries the same state without a reason.
    if (auto fault = GroupFault(body["nccAdgroup"], "nccAdgroup", t, lock, "")) return fault;
    if (auto fault = MemberOrderFault(body["managedKeyword"], kManagedKeywordMembers, "managedKeyword"))
        return fault;
    // Compared as JSON values; the top-level keyword is already proved a string, so a non-string
    // copy fails here.
    if (body["managedKeyword"]["keyword"] != body["keyword"])
        return std::string("managedKeyword.keyword differs");
    return std::nullopt;
}

}  // namespace velbrin::sandbox
