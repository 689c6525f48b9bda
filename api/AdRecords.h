#pragma once
// One campaign, ad group and keyword as the ad centre sends them; field names are the JSON member names.
// A field its parser does not reach keeps its empty value: empty text, 0, false, a null date-time,
// an empty list, no JSON copy.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace velbrin {

struct TCampaignData {
    QString CampaignId;
    std::int32_t CustomerId = 0;
    QString Name;
    bool UserLock = false;
    QString CampaignTp;
    QString Status;
    QString StatusReason;
};

struct TTargetDetail {
    QString nccTargetId;
    QString ownerId;
    QString targetTp;
    std::optional<nlohmann::json> target;  // owned copy of any JSON value
    bool delFlag = false;
    QDateTime regTm;  // UTC
    QDateTime editTm;
};

struct TTargetSummary {
    QString pcMobile;
    QString media;
};

struct TAdgroupData {
    QString CampaignName;  // never filled by the parser
    QString nccAdgroupId;
    std::int32_t customerId = 0;
    QString nccCampaignId;
    QString mobileChannelId;
    QString pcChannelId;
    std::int32_t bidAmt = 0;
    QString name;
    bool userLock = false;
    bool useDailyBudget = false;
    bool useKeywordPlus = false;
    bool useCloseVariant = false;
    std::int32_t keywordPlusWeight = 0;
    std::int32_t contentsNetworkBidAmt = 0;
    bool useCntsNetworkBidAmt = false;
    std::int32_t mobileNetworkBidWeight = 0;
    std::int32_t pcNetworkBidWeight = 0;
    std::int32_t dailyBudget = 0;
    bool budgetLock = false;
    bool delFlag = false;
    QDateTime regTm;  // UTC
    QDateTime editTm;
    std::vector<TTargetDetail> targets;
    TTargetSummary targetSummary;
    QString pcChannelKey;
    QString mobileChannelKey;
    QString status;
    QString statusReason;
    std::int32_t expectCost = 0;
    std::int32_t migType = 0;
    std::optional<nlohmann::json> adgroupAttrJson;  // owned copy of an object
    QString adRollingType;
    QString adgroupType;
    QString systemBiddingType;
    bool useCntsNetworkBidWeight = false;
    std::int32_t contentsNetworkBidWeight = 0;
    bool sharedBudgetLock = false;
};

struct TNccQi {
    std::int32_t qiGrade = 0;
};

struct TKeywordRecord {
    QString nccKeywordId;
    QString keyword;
    QString customerId;  // text here, unlike the campaign and ad-group records
    QString nccAdgroupId;
    QString nccCampaignId;
    bool userLock = false;
    QString inspectStatus;
    std::int32_t bidAmt = 0;
    bool useGroupBidAmt = false;
    bool delFlag = false;
    QDateTime regTm;  // UTC
    QDateTime editTm;
    QString status;
    QString statusReason;
    TNccQi nccQi;
};

}  // namespace velbrin
