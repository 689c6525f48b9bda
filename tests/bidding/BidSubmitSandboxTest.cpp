/*
 * Sandbox tests of SubmitBid on one keyword row. The fixture puts keyword 원피스 of group 의류 메인 on
 * the grid with target rank 2, step 20, bid 500 and rank 4, then builds its rank ladder so the
 * candidate bid is 540. Each test submits and checks what the sandbox received, the bid it holds,
 * the row's BidAmt and the log lines. Going by these checks, channel Main reads as texts(0),
 * MultiGroup as texts(1) and Favorites as texts(2).
 */
#include "BidBodyExpect.h"
#include "BiddingFixture.h"
#include "bidding/BidBody.h"
#include "bidding/BidSubmit.h"
#include "bidding/RankLadder.h"
#include "bidding/UnshownHold.h"
#include "common/SharedState.h"

#include <gtest/gtest.h>

using namespace velbrin;

namespace {

class BidSubmitSandbox : public velbrin::testing::BiddingSandboxTest {
  protected:
    sandbox::GroupInfo group;
    sandbox::KeywordInfo keyword;
    KeywordGrid grid;
    int row = -1;

    void SetUp() override {
        BiddingSandboxTest::SetUp();
        group = SandboxTest::group("의류 메인");
        for (const auto& k : server_->keywords(group.id))
            if (k.keyword == "원피스") keyword = k;
        // A fatal assertion in SetUp skips the test body if the sandbox group lacks the keyword.
        ASSERT_FALSE(keyword.id.empty());
        // bid 500 at rank 4 with step 20: the rung of rank 2 is 540
        row = AddRow(grid, group, keyword, {.target = QStringLiteral("2"), .step = QStringLiteral("20")});
        grid.setCell(KeywordGrid::BidAmt, row, QStringLiteral("500"));
        grid.setCell(KeywordGrid::CurrentRank, row, QStringLiteral("4"));
        BuildRankLadder(row, grid, LogChannel::Main);
        // Cleared so tests see only the lines their own submit writes, not the ladder's.
        log_->clear();
    }

    QString K() const { return QString::fromStdString(keyword.keyword); }
    // The line that closes a sent bid; rank 4 and target 2 are fixed by SetUp.
    QString Done(const QString& oldBid, const QString& newBid) const {
        return QString::fromUtf8("키워드[") + K() + QStringLiteral("]입찰후[") + oldBid +
               QStringLiteral("]->[") + newBid + QString::fromUtf8("] 현순위[4] 목표순위[2] - 입찰 완료");
    }
};

TEST_F(BidSubmitSandbox, BodyAsReceivedWithQuoteAndKoreanLetters) {
    const QString text = QString::fromUtf8("원피스 \"여름\" 신상\\세일");
    // Set after the ladder was built, so the body takes the keyword text from the grid cell at
    // submit time.
    grid.setCell(KeywordGrid::Keyword, row, text);
    SubmitBid(grid, row, LogChannel::Main);

    const auto bids = Bids();
    ASSERT_EQ(bids.size(), 1u);
    // The query limits the update to the bidAmt field.
    EXPECT_EQ(bids[0].query, "fields=bidAmt");
    EXPECT_EQ(bids[0].header("Authorization").value_or(""),
              SessionCredentials::instance().authorization().toStdString());
    EXPECT_NE(bids[0].header("Content-Type").value_or("").find("application/json"), std::string::npos);
    const BidFields expected{QString::fromStdString(keyword.id),
                             text,
                             QStringLiteral("1234567"),
                             QString::fromStdString(group.id),
                             QString::fromStdString(keyword.campaignId),
                             QStringLiteral("540"),
                             QStringLiteral("APPROVED"),
                             QStringLiteral("ELIGIBLE"),
                             QStringLiteral("ELIGIBLE")};
    velbrin::testing::ExpectBidBody(bids[0].body, expected);
    // the escaped quote and the raw UTF-8 letters as they travelled
    EXPECT_NE(bids[0].body.find(R"("keyword":"원피스 \"여름\" 신상\\세일")"), std::string::npos)
        << bids[0].body;
    // No UTF-8 byte order mark opens the body.
    EXPECT_EQ(bids[0].body.rfind("\xEF\xBB\xBF", 0), std::string::npos);

    EXPECT_EQ(server_->keywordBid(keyword.id), 540);
    EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, row), QStringLiteral("540"));
}

TEST_F(BidSubmitSandbox, ConfirmedEchoUpdatesTheRow) {
    // The log goes to the channel passed in: the start line, success with the echoed value, then
    // the done line; Main stays empty.
    SubmitBid(grid, row, LogChannel::MultiGroup);
    EXPECT_EQ(log_->texts(1),
              (QStringList{QString::fromUtf8("키워드[원피스] 입찰전[500] -> 입찰후[540]  - 입찰 시작"),
                           QString::fromUtf8("*************** 입찰성공 [원피스][540]"),
                           Done(QStringLiteral("500"), QStringLiteral("540"))}));
    EXPECT_TRUE(log_->texts(0).isEmpty());
    EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, row), QStringLiteral("540"));
}

TEST_F(BidSubmitSandbox, DifferentEchoLeavesBidAmtUnchanged) {
    const int before = server_->keywordBid(keyword.id).value();
    // The sandbox answers 530, which differs from the 540 sent. The row keeps 500, the sandbox's
    // bid stays as it was, the failure line quotes 530, and the done line still reports 500 ->
    // 540.
    server_->setBidEchoOverride(530);
    SubmitBid(grid, row, LogChannel::MultiGroup);
    ASSERT_EQ(Bids().size(), 1u);
    EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, row), QStringLiteral("500"));
    EXPECT_EQ(server_->keywordBid(keyword.id), before);
    EXPECT_EQ(log_->texts(1),
              (QStringList{QString::fromUtf8("키워드[원피스] 입찰전[500] -> 입찰후[540]  - 입찰 시작"),
                           QString::fromUtf8("############### 입찰실패 [원피스][530]"),
                           Done(QStringLiteral("500"), QStringLiteral("540"))}));
}

TEST_F(BidSubmitSandbox, SameBidSendsNothing) {
    // Even with blanks around it, an old bid of 540 counts as equal to the candidate; the second
    // line quotes the cell text as written, and nothing is sent.
    for (const char* old : {"540", " 540 "}) {
        log_->clear();
        grid.setCell(KeywordGrid::BidAmt, row, QString::fromLatin1(old));
        SubmitBid(grid, row, LogChannel::MultiGroup);
        const QStringList lines = log_->texts(1);
        ASSERT_EQ(lines.size(), 2) << old;
        EXPECT_EQ(lines[1],
                  QString::fromUtf8("키워드[원피스]입찰후[") + QString::fromLatin1(old) +
                      QString::fromUtf8(
                          "]->[540] 현순위[4] 목표순위[2] - 같은 입찰금액 [임찰하지않음]-- 입찰 완료"));
    }
    EXPECT_TRUE(Bids().empty());
}

TEST_F(BidSubmitSandbox, TransportFailureIsOneLineAndNoUpdate) {
    // The keywords request answers 500: the row logs one error line on its channel, and the
    // transport's own line goes to Main.
    server_->setFaults({.pathPrefix = "/api/ncc/keywords", .status = 500});
    SubmitBid(grid, row, LogChannel::MultiGroup);
    EXPECT_EQ(Bids().size(), 1u);
    EXPECT_EQ(log_->texts(1),
              (QStringList{QString::fromUtf8("키워드[원피스] 입찰전[500] -> 입찰후[540]  - 입찰 시작"),
                           QString::fromUtf8("입찰 처리 오류: Error: 응답 데이터가 유효하지 않습니다.")}));
    // the transport's own failure line
    ASSERT_EQ(log_->texts(0).size(), 1);
    EXPECT_TRUE(log_->texts(0)[0].startsWith(QStringLiteral("Error: HTTP/1.1 500")));
    EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, row), QStringLiteral("500"));
}

TEST_F(BidSubmitSandbox, AnswerWithoutBidAmt) {
    // The answer lacks the bidAmt member, so the second line is the no-bidAmt error and the row
    // keeps 500.
    server_->setFaults({.pathPrefix = "/api/ncc/keywords", .dropMember = "bidAmt"});
    SubmitBid(grid, row, LogChannel::MultiGroup);
    EXPECT_EQ(log_->texts(1).value(1), QString::fromUtf8("입찰 처리 오류: Error: bidAmt 값이 없습니다."));
    EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, row), QStringLiteral("500"));
}

TEST_F(BidSubmitSandbox, LimitsApplyBeforeSending) {
    // A MaxBid of 530 caps the 540 candidate before the body is built, so both the request and the
    // row carry 530.
    grid.setCell(KeywordGrid::MaxBid, row, QStringLiteral("530"));
    SubmitBid(grid, row, LogChannel::MultiGroup);
    ASSERT_EQ(Bids().size(), 1u);
    EXPECT_NE(Bids()[0].body.find(R"("bidAmt":"530","useGroupBidAmt")"), std::string::npos);
    EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, row), QStringLiteral("530"));
}

// One cell set before the submit and the single Favorites line it must produce; a null line only
// needs the error prefix.
struct RefusalCase {
    const char* name;
    int column;
    const char* value;
    const char* line;
};

// Target 0, a ticked row, a PAUSED campaign and a group status of lower-case eligible each stop
// the bid with a line; a target of 16 lies past the ladder and gives an error line.
const RefusalCase kRefusals[] = {
    {"NoTarget", KeywordGrid::TargetRank, "0", "[원피스] 목표순위 없음- 입찰하지 않음"},
    {"Ticked", KeywordGrid::Selected, "True", "[원피스] 키워드 선택세팅- 입찰하지 않음"},
    {"CampaignOff", KeywordGrid::CampaignOnOff, "PAUSED", "키워드[원피스] 캠페인/그룹이 OFF 상태 입니다."},
    {"GroupOff", KeywordGrid::GroupOnOff, "eligible", "키워드[원피스] 캠페인/그룹이 OFF 상태 입니다."},
    {"TargetBeyondLadder", KeywordGrid::TargetRank, "16", nullptr},
};

class SubmitRefusals : public BidSubmitSandbox, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SubmitRefusals, NothingIsSent) {
    const RefusalCase& c = GetParam();
    grid.setCell(c.column, row, QString::fromUtf8(c.value));
    SubmitBid(grid, row, LogChannel::Favorites);
    EXPECT_TRUE(Bids().empty());
    const QStringList lines = log_->texts(2);
    ASSERT_EQ(lines.size(), 1);
    if (c.line)
        EXPECT_EQ(lines[0], QString::fromUtf8(c.line));
    else
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("((((((오류: ")));
    // Whatever the refusal, the row keeps the 500 from SetUp.
    EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, row), QStringLiteral("500"));
}

INSTANTIATE_TEST_SUITE_P(Bidding, SubmitRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BidSubmitSandbox, MissingRowIsAReadError) {
    // The grid holds only the one row AddRow made, so row 5 cannot be read; the call logs one
    // read-error line.
    SubmitBid(grid, 5, LogChannel::MultiGroup);
    ASSERT_EQ(log_->texts(1).size(), 1);
    EXPECT_TRUE(log_->texts(1)[0].startsWith(QString::fromUtf8("데이터 읽기 오류: ")));
    EXPECT_TRUE(Bids().empty());
}

TEST_F(BidSubmitSandbox, DebugLinesShowTheCandidateAndTheBody) {
    DebugMode = true;
    RankDataView_Debug = true;
    SubmitBid(grid, row, LogChannel::MultiGroup);
    // Both flags are globals, turned off before the assertions so a failing check cannot leave
    // them on for later tests.
    DebugMode = false;
    RankDataView_Debug = false;
    const QStringList lines = log_->texts(1);
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], QString::fromUtf8("nccKeywordId [") + QString::fromStdString(keyword.id) +
                            QString::fromUtf8("], keyword [원피스], nccAdgroupId [") +
                            QString::fromStdString(group.id) + QStringLiteral("], CampaignId [") +
                            QString::fromStdString(keyword.campaignId) +
                            QStringLiteral("], bidAmt [540], inspectStatus [APPROVED], status [ELIGIBLE], "
                                           "statusReason [ELIGIBLE]"));
    // The third debug line is the exact body the sandbox received, the fourth is a marker, and the
    // fifth starts the answer array.
    EXPECT_EQ(lines[2].toStdString(), Bids().at(0).body);
    EXPECT_EQ(lines[3], QStringLiteral("***********************************[RankDataView_Debug]"));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("[{")));
}

// The checks of one keyword, each followed by its bid: the rank the check found ("0": the ad unshown),
// the target's rung, and the bid the ad centre holds after it.
struct UnshownStep {
    const char* rank;
    int rung;
    int bidAfter;
    // True when this check must withhold the raise and log the hold line.
    bool held;
};

// Each parameter pairs the number of raises allowed while unshown with the checks run in order on
// one keyword.
class UnshownHoldSandbox : public BidSubmitSandbox,
                           public ::testing::WithParamInterface<std::pair<int, std::vector<UnshownStep>>> {};

TEST_P(UnshownHoldSandbox, RaisesOfAnUnshownKeywordStopAfterTheSettingAllows) {
    const auto& [after, steps] = GetParam();
    // UnshownHold is one shared instance, so the setting and its count carry from one check to the
    // next.
    UnshownHold::instance().setAfter(after);
    const QString id = QString::fromStdString(keyword.id);
    int n = 0;
    for (const UnshownStep& step : steps) {
        ++n;
        // The old bid the hold line quotes is whatever the previous check left.
        const QString before = grid.cell(KeywordGrid::BidAmt, row);
        grid.setCell(KeywordGrid::CurrentRank, row, QString::fromLatin1(step.rank));
        grid.setCell(KeywordGrid::RankBid1 + 1, row, QString::number(step.rung));  // the target is rank 2
        log_->clear();
        SubmitBid(grid, row, LogChannel::Main);
        EXPECT_EQ(server_->keywordBid(keyword.id), step.bidAfter) << "check " << n;
        EXPECT_EQ(UnshownHold::instance().held(id), step.held) << "check " << n;
        // The hold line quotes the bid kept, the withheld rung and the setting.
        const QString line =
            QStringLiteral(
                "키워드[원피스] 미노출 - 입찰가 보류 [%1] -> [%2] 보내지 않음 (미노출 중 인상 %3회)")
                .arg(before, QString::number(step.rung), QString::number(after));
        EXPECT_EQ(log_->texts(0).contains(line), step.held)
            << "check " << n << ": " << log_->texts(0).join(u'|').toStdString();
    }
}

// Trace with 2: 600 and 700 are the two raises and 800 is held at 700. 650 is lower and goes out,
// yet 900 is held again, so lowering does not reset the count. Rank 3 shows the ad and 900 goes
// out; after that, 1000 and 1100 pass and 1200 is held.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnshownHoldSandbox,
    ::testing::Values(
        // Held after two raises; a lower bid still goes out; a check that finds the ad shown ends the count.
        std::pair<int, std::vector<UnshownStep>>{2,
                                                 {{"0", 600, 600, false},
                                                  {"0", 700, 700, false},
                                                  {"0", 800, 700, true},
                                                  {"0", 650, 650, false},
                                                  {"0", 900, 650, true},
                                                  {"3", 900, 900, false},
                                                  {"0", 1000, 1000, false},
                                                  {"0", 1100, 1100, false},
                                                  {"0", 1200, 1100, true}}},
        // The default: the ladder's raises go out at every check.
        std::pair<int, std::vector<UnshownStep>>{0,
                                                 {{"0", 600, 600, false},
                                                  {"0", 700, 700, false},
                                                  {"0", 800, 800, false},
                                                  {"0", 900, 900, false}}}));

}  // namespace
