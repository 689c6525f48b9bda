/*
 * Builds complete BidHistoryRecord values for the history tests. RankRecord fills every field of a
 * rank check from fixed account, campaign and group values, and its keyword holds a comma and
 * double quotes so the CSV tests see quoting. BidRecord starts from a rank record of rank 7,
 * switches it to a bid and sets the bids before and after and the outcome.
 */
#pragma once
// Records for the history suites: a rank check and a bid outcome of a Korean keyword, every field set.
#include "bidding/BidHistory.h"

namespace velbrin::testing {

inline BidHistoryRecord RankRecord(const QString& keywordId, std::int64_t atMs, int rank) {
    BidHistoryRecord r;
    r.atMs = atMs;
    r.kind = BidHistoryKind::Rank;
    r.account = QStringLiteral("advertiser01");
    r.customerId = QStringLiteral("1234567");
    r.campaignId = QStringLiteral("cmp-a");
    r.groupId = QStringLiteral("grp-a");
    r.keywordId = keywordId;
    r.keyword = QStringLiteral("여성의류, \"겨울\"");
    r.device = QStringLiteral("PC");
    r.targetRank = 3;
    r.rank = rank;
    r.bidBefore = 450;
    r.estimate = 520;
    r.balance = 99000;
    return r;
}

inline BidHistoryRecord BidRecord(const QString& keywordId, std::int64_t atMs, std::int64_t before,
                                  std::int64_t after, bool accepted) {
    BidHistoryRecord r = RankRecord(keywordId, atMs, 7);
    r.kind = BidHistoryKind::Bid;
    r.label = QStringLiteral("봄 시즌");
    r.bidBefore = before;
    r.bidAfter = after;
    r.accepted = accepted;
    // A bid row carries no estimate or balance, so both are cleared rather than inherited from the
    // rank record it was built from.
    r.estimate.reset();
    r.balance.reset();
    return r;
}

}  // namespace velbrin::testing
