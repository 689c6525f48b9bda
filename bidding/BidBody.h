#pragma once
// The keyword bid as the ad-management API takes it: a compact JSON array of one keyword object.
#include <QString>

namespace velbrin {

struct BidFields {
    QString keywordId;
    QString keyword;
    QString customerId;
    QString adgroupId;
    QString campaignId;
    QString bidAmt;  // the new bid, decimal digits; sent as a string
    QString inspectStatus;
    QString status;
    QString statusReason;
};

QString BidBody(const BidFields& fields);

}  // namespace velbrin
