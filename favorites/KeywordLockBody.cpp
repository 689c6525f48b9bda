/*
 * Builds the JSON body of a keyword lock request and reads the ad centre's answer to it.
 * KeywordLockBody writes one ordered keyword object from LockFields, fills the members it has no
 * value for with fixed defaults, and nests two ad-group objects built by AdgroupObject.
 * PlainNumber checks the numeric cells before they reach that body, where they are written
 * unquoted. LockAnswerConfirms and LockAnswerEditTm each parse the answer on their own and never
 * raise on text that is not JSON.
 */
#include "favorites/KeywordLockBody.h"

#include <nlohmann/json.hpp>

namespace velbrin {

namespace {

using Json = nlohmann::ordered_json;

// toStdString gives UTF-8 bytes, the encoding nlohmann json expects in its strings.
std::string U8(const QString& text) {
    return text.toStdString();
}

// The same members under "adgroup" and "nccAdgroup"; only the status reason differs.
Json AdgroupObject(const LockFields& f, const char* statusReason) {
    Json g = Json::object();
    g["nccAdgroupId"] = U8(f.adgroupId);
    g["customerId"] = f.customerId;
    g["nccCampaignId"] = U8(f.campaignId);
    g["mobileChannelId"] = "";
    g["pcChannelId"] = "";
    g["bidAmt"] = f.bidAmt;
    g["name"] = U8(f.keyword);
    g["userLock"] = f.lock;
    g["useDailyBudget"] = false;
    g["useKeywordPlus"] = false;
    g["useCloseVariant"] = true;
    g["keywordPlusWeight"] = 100;
    g["contentsNetworkBidAmt"] = 70;
    g["useCntsNetworkBidAmt"] = false;
    g["mobileNetworkBidWeight"] = 100;
    g["pcNetworkBidWeight"] = 100;
    g["dailyBudget"] = 0;
    g["budgetLock"] = false;
    g["delFlag"] = false;
    g["regTm"] = "";
    g["editTm"] = "";
    g["targetSummary"] = Json{{"pcMobile", "all"}, {"media", "all"}};
    g["pcChannelKey"] = "";
    g["mobileChannelKey"] = "";
    // The status follows the lock: true gives "PAUSED", false "ELIGIBLE". The status reason comes
    // from the caller, so the two copies differ only there.
    g["status"] = f.lock ? "PAUSED" : "ELIGIBLE";
    g["statusReason"] = statusReason;
    g["expectCost"] = 0;
    g["migType"] = 0;
    g["adgroupAttrJson"] = Json{{"campaignTp", 1}};
    g["adRollingType"] = "";
    g["adgroupType"] = "WEB_SITE";
    g["systemBiddingType"] = "NONE";
    g["useCntsNetworkBidWeight"] = false;
    g["contentsNetworkBidWeight"] = 100;
    g["sharedBudgetLock"] = false;
    return g;
}

}  // namespace

QString KeywordLockBody(const LockFields& f) {
    // ordered_json keeps members in the order they are set, so the dump lists them exactly as
    // written below.
    Json k = Json::object();
    k["nccKeywordId"] = U8(f.keywordId);
    k["keyword"] = U8(f.keyword);
    k["customerId"] = f.customerId;
    k["nccAdgroupId"] = U8(f.adgroupId);
    k["nccCampaignId"] = U8(f.campaignId);
    k["userLock"] = f.lock;
    k["inspectStatus"] = "APPROVED";
    k["bidAmt"] = f.bidAmt;
    k["useGroupBidAmt"] = false;
    k["delFlag"] = false;
    k["regTm"] = "";
    k["editTm"] = "";
    // The keyword's own status stays "ELIGIBLE" whatever the lock; only userLock and the ad-group
    // objects carry the new state.
    k["status"] = "ELIGIBLE";
    k["statusReason"] = "ELIGIBLE";
    k["nccQi"] = Json{{"qiGrade", 4}};
    // When locking, "adgroup" gets the reason "KEYWORD_PAUSED". "nccAdgroup" always gets an empty
    // reason.
    k["adgroup"] = AdgroupObject(f, f.lock ? "KEYWORD_PAUSED" : "ELIGIBLE");
    k["nccAdgroup"] = AdgroupObject(f, "");
    Json managed = Json::object();
    managed["keyword"] = U8(f.keyword);
    managed["isAdult"] = false;
    managed["isRestricted"] = false;
    managed["isSeason"] = false;
    managed["isSellProhibit"] = false;
    managed["isLowSearchVolume"] = true;
    managed["regTm"] = "";
    managed["editTm"] = "";
    k["managedKeyword"] = std::move(managed);
    k["campaignTp"] = "WEB_SITE";
    // Compact; a broken surrogate in a cell becomes U+FFFD instead of failing the request.
    return QString::fromStdString(k.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<std::int64_t> PlainNumber(const QString& text) {
    const QString digits = text.trimmed();
    // Empty text gives nothing, and so does text longer than 18 digits. Eighteen digits at most
    // (999,999,999,999,999,999) always fit in int64, so toLongLong cannot overflow here.
    if (digits.isEmpty() || digits.size() > 18) return std::nullopt;
    // Only ASCII 0–9 pass, so signs, inner blanks, separators and other scripts' digits give
    // nothing: " 1200 " gives 1200, but "1,200" and "-5" give nothing.
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    return digits.toLongLong();
}

bool LockAnswerConfirms(const QString& answer, const QString& keywordId, bool lock) {
    // With exceptions off, text that is not JSON parses to a discarded value, which is not an
    // object, so the result is false instead of a throw.
    const Json parsed = Json::parse(answer.toStdString(), nullptr, false);
    if (!parsed.is_object()) return false;
    const auto id = parsed.find("nccKeywordId");
    const auto locked = parsed.find("userLock");
    // Both members must exist with the right type. The id is compared as UTF-8 with keywordId; a
    // string "true" in userLock fails the check.
    return id != parsed.end() && id->is_string() && id->get<std::string>() == U8(keywordId) &&
           locked != parsed.end() && locked->is_boolean() && locked->get<bool>() == lock;
}

QString LockAnswerEditTm(const QString& answer) {
    const Json parsed = Json::parse(answer.toStdString(), nullptr, false);
    if (!parsed.is_object()) return {};
    const auto editTm = parsed.find("editTm");
    // A missing editTm, or one that is not a string (null, for example), gives empty text.
    if (editTm == parsed.end() || !editTm->is_string()) return {};
    return QString::fromStdString(editTm->get<std::string>());
}

}  // namespace velbrin
