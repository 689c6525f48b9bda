#pragma once
// The keyword bid as the ad-management API takes it: a compact JSON array of one keyword object, or of
// several for an update of many keywords at once.
#include <QString>

#include <vector>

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
// The keyword objects of several bids in one array, each as BidBody writes it alone.
QString BidListBody(const std::vector<BidFields>& bids);

}  // namespace velbrin
