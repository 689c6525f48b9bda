/*
 * Builds the JSON bodies of keyword bid updates from BidFields. KeywordObject writes one keyword,
 * with two ad-group objects from AdgroupObject, and BidBody or BidListBody wrap one or many
 * keywords in an array that Compact turns into text. ordered_json keeps members in the order they
 * are assigned, so the body text follows the order of the assignments below.
 */
#include "bidding/BidBody.h"

#include <nlohmann/json.hpp>

namespace velbrin {

namespace {

using Json = nlohmann::ordered_json;

// QString::toStdString yields UTF-8, which is what nlohmann stores and dumps for string values.
std::string U8(const QString& text) {
    return text.toStdString();
}

// The two ad-group objects carry the same members; only the status pair and the rolling type differ.
Json AdgroupObject(const BidFields& f, const QString& status, const QString& statusReason,
                   const QString& rollingType) {
    Json g = Json::object();
    g["nccAdgroupId"] = U8(f.adgroupId);
    g["customerId"] = U8(f.customerId);
    g["nccCampaignId"] = U8(f.campaignId);
    g["mobileChannelId"] = "";
    g["pcChannelId"] = "";
    g["bidAmt"] = 70;
    g["name"] = "";
    g["userLock"] = false;
    g["useDailyBudget"] = false;
    g["useKeywordPlus"] = true;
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
    g["status"] = U8(status);
    g["statusReason"] = U8(statusReason);
    g["expectCost"] = 528;
    g["migType"] = 0;
    g["adgroupAttrJson"] = Json{{"campaignTp", 1}};
    g["adRollingType"] = U8(rollingType);
    g["adgroupType"] = "WEB_SITE";
    g["systemBiddingType"] = "NONE";
    g["useCntsNetworkBidWeight"] = false;
    g["contentsNetworkBidWeight"] = 100;
    g["sharedBudgetLock"] = false;
    return g;
}

Json KeywordObject(const BidFields& f) {
    Json k = Json::object();
    k["nccKeywordId"] = U8(f.keywordId);
    k["keyword"] = U8(f.keyword);
    k["customerId"] = U8(f.customerId);
    k["nccAdgroupId"] = U8(f.adgroupId);
    k["nccCampaignId"] = U8(f.campaignId);
    k["userLock"] = false;
    k["inspectStatus"] = U8(f.inspectStatus);
    // The bid travels as the cell's text, so "1200" is sent as the JSON string "1200" and not as a
    // number.
    k["bidAmt"] = U8(f.bidAmt);
    k["useGroupBidAmt"] = false;
    k["delFlag"] = false;
    k["regTm"] = "";
    k["editTm"] = "";
    k["status"] = U8(f.status);
    k["statusReason"] = U8(f.statusReason);
    k["nccQi"] = Json{{"qiGrade", 4}};
    // The embedded adgroup repeats the keyword's own status pair and has rolling type PERFORMANCE.
    // nccAdgroup gets the same members but an empty status, reason and rolling type.
    k["adgroup"] = AdgroupObject(f, f.status, f.statusReason, QStringLiteral("PERFORMANCE"));
    k["nccAdgroup"] = AdgroupObject(f, QString(), QString(), QString());
    Json managed = Json::object();
    managed["keyword"] = U8(f.keyword);
    managed["isAdult"] = false;
    managed["isRestricted"] = false;
    managed["isSeason"] = false;
    managed["isSellProhibit"] = false;
    managed["isLowSearchVolume"] = false;
    managed["regTm"] = "";
    managed["editTm"] = "";
    k["managedKeyword"] = std::move(managed);
    k["campaignTp"] = "WEB_SITE";
    k["id"] = U8(f.keywordId);
    k["labels"] = Json::array();
    return k;
}

// Compact, and a broken surrogate in a cell becomes U+FFFD instead of failing the bid.
QString Compact(const Json& list) {
    return QString::fromStdString(list.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

QString BidBody(const BidFields& f) {
    // Even a single bid is sent as a one-element array, the shape BidListBody also produces.
    return Compact(Json::array({KeywordObject(f)}));
}

QString BidListBody(const std::vector<BidFields>& bids) {
    Json list = Json::array();
    // Bids keep their input order, and duplicate keyword ids are written twice rather than merged.
    for (const BidFields& f : bids) list.push_back(KeywordObject(f));
    return Compact(list);
}

}  // namespace velbrin
