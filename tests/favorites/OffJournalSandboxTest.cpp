// The journal of keywords BZ switched off, against the sandbox: only what is still the program's goes on
// again, a keyword the ad centre no longer has leaves it, and two copies on one data folder lose nothing.
#include "favorites/OffJournal.h"

#include "common/Alerts.h"
#include "common/SessionCredentials.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

namespace velbrin {
namespace {

using testing::Q;

class OffJournalTest : public testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        signInWithIssuedTokens();
        for (const auto& k : server_->keywords(group("의류 메인").id))
            if (!k.userLock) rows.push_back(Row(k));
        ASSERT_GE(rows.size(), 3u);
        rows.resize(3);
    }
    static SwitchRow Row(const sandbox::KeywordInfo& k) {
        return {Q(k.id), Q(k.keyword), Q(k.groupId), Q(k.campaignId), QString::number(k.bidAmt)};
    }
    // What a BZ cycle does before its off-time: list, switch off, keep the OFF answers' editTm.
    void SwitchOff(OffJournal& journal) {
        journal.add(rows, SessionCredentials::instance().CustomerId(), LogChannel::Bz);
        const SwitchOutcome off = SwitchKeywords(rows, QStringLiteral("OFF"), LogChannel::Bz);
        ASSERT_EQ(off.switched.size(), rows.size());
        journal.noteOff(off.editTm, LogChannel::Bz);
    }
    bool Locked(const SwitchRow& row) const {
        return server_->keyword(row.keywordId.toStdString())->userLock;
    }
    QTemporaryDir data;
    std::vector<SwitchRow> rows;
};

TEST_F(OffJournalTest, AKeywordTheAdCentreNoLongerHasLeavesTheJournal) {
    OffJournal journal(data.path(), QStringLiteral("acct"));
    SwitchOff(journal);
    ASSERT_TRUE(server_->deleteKeyword(rows[1].keywordId.toStdString()));
    const JournalResume first = ResumeJournal(journal, LogChannel::Bz);
    EXPECT_EQ(first.resumed, 2);
    EXPECT_EQ(first.remaining, 0);
    EXPECT_TRUE(journal.keywordIds(LogChannel::Bz).isEmpty());
    EXPECT_FALSE(Locked(rows[0]));
    EXPECT_FALSE(Locked(rows[2]));
    EXPECT_EQ(log_->texts(LogChannel::Bz).filter(QStringLiteral("광고센터에 없는 키워드")).size(), 1);
    server_->clearRequests();
    ResumeJournal(journal, LogChannel::Bz);  // nothing left to try at the next tick, sign-in or close
    EXPECT_TRUE(requests().empty());
}

TEST_F(OffJournalTest, AKeywordPausedByAnotherHandWhileListedStaysOff) {
    OffJournal journal(data.path(), QStringLiteral("acct"));
    std::vector<Alert> alerts;
    AlertSource::instance().addSink([&alerts](const Alert& a) { alerts.push_back(a); });
    SwitchOff(journal);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(server_->setKeywordLock(rows[0].keywordId.toStdString(), true));   // paused in its pages
    ASSERT_TRUE(server_->setKeywordLock(rows[1].keywordId.toStdString(), false));  // resumed in its pages
    server_->clearRequests();
    const JournalResume resume = ResumeJournal(journal, LogChannel::Bz);
    EXPECT_EQ(resume.resumed, 1);
    EXPECT_EQ(resume.remaining, 0);
    EXPECT_TRUE(Locked(rows[0]));
    EXPECT_FALSE(Locked(rows[2]));
    EXPECT_EQ(requests("PUT", "/api/ncc/keywords/" + rows[2].keywordId.toStdString()).size(), 1u);
    EXPECT_TRUE(requests("PUT", "/api/ncc/keywords/" + rows[0].keywordId.toStdString()).empty());
    EXPECT_TRUE(requests("PUT", "/api/ncc/keywords/" + rows[1].keywordId.toStdString()).empty());
    EXPECT_TRUE(journal.keywordIds(LogChannel::Bz).isEmpty());
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back().kind, AlertKind::PausedElsewhere);
}

// Two journals of one file, as two copies of the program on one data folder: no entry is lost.
TEST_F(OffJournalTest, TwoCopiesOnOneDataFolderLoseNoEntry) {
    constexpr int kEach = 40;
    const auto writer = [this](const QString& prefix) {
        OffJournal journal(data.path(), QStringLiteral("acct"));  // its own lock within the process
        for (int i = 0; i < kEach; ++i)
            journal.add({{prefix + QString::number(i), QStringLiteral("k"), QStringLiteral("g"),
                          QStringLiteral("c"), QStringLiteral("70")}},
                        QStringLiteral("1"), LogChannel::Bz);
    };
    std::thread a(writer, QStringLiteral("a-"));
    std::thread b(writer, QStringLiteral("b-"));
    a.join();
    b.join();
    EXPECT_EQ(OffJournal(data.path(), QStringLiteral("acct")).keywordIds(LogChannel::Bz).size(), 2 * kEach);
}

}  // namespace
}  // namespace velbrin
