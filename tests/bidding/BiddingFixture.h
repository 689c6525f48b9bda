#pragma once
// The sandbox fixture with the session signed in as its advertiser, waits on a manual clock, and rows of
// the keyword table filled the way retrieval and the option load fill them.
#include "common/Table.h"
#include "tests/support/SandboxFixture.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace velbrin::testing {

struct RowOptions {
    QString target = QStringLiteral("1");
    QString maxBid = QStringLiteral("100000");
    QString minBid = QStringLiteral("70");
    QString device = QStringLiteral("PC");
    QString step = QStringLiteral("10");
    QString region;
    QString selected = QStringLiteral("False");
};

class BiddingSandboxTest : public SandboxTest {
  protected:
    ScopedTestClock clock;

    void SetUp() override {
        SandboxTest::SetUp();
        if (HasFatalFailure()) return;
        signInWithIssuedTokens();
    }

    // The link is the group's PC key, or its mobile key when it has none, as an address.
    static QString Link(const sandbox::GroupInfo& g) {
        const std::string& key = g.pcChannelKey.empty() ? g.mobileChannelKey : g.pcChannelKey;
        if (key.empty()) return {};
        const QString text = QString::fromStdString(key);
        return text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text;
    }

    int AddRow(KeywordGrid& grid, const sandbox::GroupInfo& g, const sandbox::KeywordInfo& k,
               const RowOptions& o = {}) {
        const int row = grid.addRow();
        const auto set = [&](int column, const QString& text) { grid.setCell(column, row, text); };
        set(KeywordGrid::Selected, o.selected);
        set(KeywordGrid::AdgroupId, QString::fromStdString(k.groupId));
        set(KeywordGrid::KeywordId, QString::fromStdString(k.id));
        set(KeywordGrid::Keyword, QString::fromStdString(k.keyword));
        set(KeywordGrid::BidAmt, QString::number(k.bidAmt));
        set(KeywordGrid::TargetRank, o.target);
        set(KeywordGrid::MaxBid, o.maxBid);
        set(KeywordGrid::MinBid, o.minBid);
        set(KeywordGrid::Device, o.device);
        set(KeywordGrid::BidStep, o.step);
        set(KeywordGrid::LinkUrl, Link(g));
        set(KeywordGrid::KeywordState, QString::fromStdString(k.status));
        set(KeywordGrid::CampaignId, QString::fromStdString(k.campaignId));
        set(KeywordGrid::CampaignOnOff, QStringLiteral("ELIGIBLE"));
        set(KeywordGrid::GroupOnOff, QString::fromStdString(g.status));
        set(KeywordGrid::Region, o.region);
        set(KeywordGrid::InspectStatus, QStringLiteral("APPROVED"));
        set(KeywordGrid::Status, QString::fromStdString(k.status));
        set(KeywordGrid::StatusReason, QString::fromStdString(k.status));
        return row;
    }

    // A keyword's PC market: the rivals' bids in its region and its own bid, which its entry in `words`
    // then carries into the rows added from it; false when the sandbox has no such keyword.
    [[nodiscard]] bool SetMarket(std::map<std::string, sandbox::KeywordInfo>& words,
                                 const std::string& keyword, const std::vector<int>& rivals, int ownBid,
                                 const std::string& region = {}) {
        server_->setCompetitorBids(keyword, "naver.search.pc.pl", region, rivals);
        const auto k = words.find(keyword);
        if (k == words.end() || !server_->setKeywordBid(k->second.id, ownBid)) return false;
        k->second.bidAmt = ownBid;
        return true;
    }

    std::vector<sandbox::RecordedRequest> Previews() const {
        return requests("GET", "/api/ncc/impression-preview/power-link");
    }
    std::vector<sandbox::RecordedRequest> Bids() const { return requests("PUT", "/api/ncc/keywords"); }
};

}  // namespace velbrin::testing
