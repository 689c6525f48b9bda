#pragma once
// The bulk market of the keyword-pass benchmarks: 200-odd keywords of one group in the sandbox, and the
// keyword table a pass over them works on.
#include "bench/support/SignedInSandbox.h"
#include "common/Table.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velbrin::bench {

struct Market {
    std::unique_ptr<sandbox::Server> server;
    sandbox::TestCertificates certs;  // of the https market
    sandbox::GroupInfo group;
    std::vector<sandbox::KeywordInfo> words;
    ~Market() {
        if (!certs.dir.empty()) std::filesystem::remove_all(certs.dir);
    }
    // Points the program at this market and signs in, with the transport's connection setting.
    bool use(bool reuseConnections = false) const {
        return server && UseSandbox(*server, sandbox::kAdvertiserLoginId, sandbox::kAdvertiserCustomerId,
                                    certs.caFile, reuseConnections);
    }
};

// The first `keywords` keywords of the sandbox advertiser's "대량 키워드" group, on a signed-in sandbox
// (plain http, or https with a test CA) started once per program and pointed at; the server is null when
// it could not start.
inline Market& BulkMarket(size_t keywords, bool https = false) {
    static Market markets[2];
    Market& m = markets[https ? 1 : 0];
    if (m.server) {
        m.use();
        return m;
    }
    sandbox::Options options;
    if (https) {
        m.certs = sandbox::MakeTestCertificates();
        options.certFile = m.certs.certFile;
        options.keyFile = m.certs.keyFile;
    }
    m.server = bench::StartSignedInSandbox(sandbox::kAdvertiserLoginId, sandbox::kAdvertiserCustomerId,
                                           options, m.certs.caFile);
    if (!m.server) return m;
    for (const auto& c : m.server->campaigns())
        for (const auto& g : m.server->groups(c.id))
            if (g.name == "대량 키워드") m.group = g;
    m.words = m.server->keywords(m.group.id);
    m.words.resize(std::min(m.words.size(), keywords));
    return m;
}

// The keyword table as the one-group page fills it, with each keyword's current bid in the sandbox, targets
// 1..15 in turn, PC, steps of 10 won and limits of 70..100,000.
inline void FillGrid(KeywordGrid& grid, const Market& m) {
    grid.clear();
    for (size_t i = 0; i < m.words.size(); ++i) {
        const auto& k = m.words[i];
        QStringList cells;
        for (int c = 0; c < KeywordGrid::ColumnCount; ++c) cells.append(QString());
        cells[KeywordGrid::Selected] = QStringLiteral("False");
        cells[KeywordGrid::AdgroupId] = QString::fromStdString(k.groupId);
        cells[KeywordGrid::KeywordId] = QString::fromStdString(k.id);
        cells[KeywordGrid::Keyword] = QString::fromStdString(k.keyword);
        cells[KeywordGrid::BidAmt] = QString::number(m.server->keywordBid(k.id).value_or(k.bidAmt));
        cells[KeywordGrid::TargetRank] = QString::number(1 + static_cast<int>(i % 15));
        cells[KeywordGrid::MaxBid] = QStringLiteral("100000");
        cells[KeywordGrid::MinBid] = QStringLiteral("70");
        cells[KeywordGrid::Device] = QStringLiteral("PC");
        cells[KeywordGrid::BidStep] = QStringLiteral("10");
        cells[KeywordGrid::LinkUrl] = QString::fromStdString(m.group.pcChannelKey);
        cells[KeywordGrid::CampaignId] = QString::fromStdString(k.campaignId);
        cells[KeywordGrid::CampaignOnOff] = QStringLiteral("ELIGIBLE");
        cells[KeywordGrid::GroupOnOff] = QStringLiteral("ELIGIBLE");
        cells[KeywordGrid::InspectStatus] = QStringLiteral("APPROVED");
        cells[KeywordGrid::Status] = QString::fromStdString(k.status);
        cells[KeywordGrid::StatusReason] = QString::fromStdString(k.status);
        grid.addRow(cells);
    }
}

}  // namespace velbrin::bench
