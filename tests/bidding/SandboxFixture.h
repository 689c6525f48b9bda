/*
 * SetUp starts the server, points the endpoints at it, signs the session in with tokens issued for
 * the sandbox advertiser and swaps in the manual clock. TearDown undoes these steps in reverse
 * order and puts the earlier clock back. Tests then find groups by name, add grid rows built from
 * sandbox records with RowOptions, and read back the recorded requests by method and path.
 */
#pragma once
// A sandbox ad centre on loopback, the session signed in as its advertiser, waits on a manual clock,
// and rows of the keyword table filled the way retrieval and the option load fill them.
#include "LogCapture.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "common/Table.h"
#include "common/Wait.h"
#include "sandbox/Sandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velbrin::test {

// Values for the cells a user sets, which the sandbox records do not supply. Tests override single
// fields with designated initializers.
struct RowOptions {
    QString target = QStringLiteral("1");
    QString maxBid = QStringLiteral("100000");
    QString minBid = QStringLiteral("70");
    QString device = QStringLiteral("PC");
    QString step = QStringLiteral("10");
    QString region;
    QString selected = QStringLiteral("False");
};

class SandboxFixture : public ::testing::Test {
  protected:
    sandbox::Server server;
    ManualWaitClock clock;
    // The clock that SetUp replaced; TearDown puts it back.
    WaitClock* previousClock = nullptr;
    LogCapture log;

    void SetUp() override {
        // A fatal failure here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(server.start());
        SetCurrentEndpoints(Endpoints::ForSandbox(QString::fromStdString(server.baseUrl())));
        const auto tokens = server.issueTokens(sandbox::kAdvertiserLoginId);
        ASSERT_TRUE(tokens.has_value());
        auto& session = SessionCredentials::instance();
        // Clears the earlier session first, so no value from another test stays next to the new
        // tokens.
        session.Reset();
        session.SetSessionTokens(QString::fromStdString(tokens->first),
                                 QString::fromStdString(tokens->second));
        session.setCustomerId(QString::number(sandbox::kAdvertiserCustomerId));
        previousClock = SetWaitClock(&clock);
    }
    void TearDown() override {
        SetWaitClock(previousClock);
        SessionCredentials::instance().Reset();
        SetCurrentEndpoints(Endpoints{});
        server.stop();
    }

    // Looks through every campaign's groups and returns the first group with this name. On a miss
    // it records a non-fatal failure and returns a default group.
    sandbox::GroupInfo Group(const std::string& name) {
        for (const auto& c : server.campaigns())
            for (const auto& g : server.groups(c.id))
                if (g.name == name) return g;
        ADD_FAILURE() << "no group " << name;
        return {};
    }

    // The link is the group's PC key, or its mobile key when it has none, as an address.
    static QString Link(const sandbox::GroupInfo& g) {
        const std::string& key = g.pcChannelKey.empty() ? g.mobileChannelKey : g.pcChannelKey;
        if (key.empty()) return {};
        const QString text = QString::fromStdString(key);
        return text.contains(QStringLiteral("://")) ? text : QStringLiteral("https://") + text;
    }

    // Fills the row from the keyword and group records and from the options. Campaign state and
    // inspection are fixed values, and Status and StatusReason both take the keyword's status.
    // Returns the new row's index.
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

    // Method and path must match exactly. The query is kept apart in each record, so tests read it
    // from r.query.
    std::vector<sandbox::RecordedRequest> Requests(const std::string& method, const std::string& path) const {
        std::vector<sandbox::RecordedRequest> out;
        for (const auto& r : server.requests())
            if (r.method == method && r.path == path) out.push_back(r);
        return out;
    }
    std::vector<sandbox::RecordedRequest> Previews() const {
        return Requests("GET", "/api/ncc/impression-preview/power-link");
    }
    std::vector<sandbox::RecordedRequest> Bids() const { return Requests("PUT", "/api/ncc/keywords"); }
};

}  // namespace velbrin::test
