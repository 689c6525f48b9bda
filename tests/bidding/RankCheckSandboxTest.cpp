/*
 * Tests the rank check of one keyword row against a sandbox ad centre. Each test seeds competitor
 * bids for a keyword on a channel and region, sets the own keyword's bid, adds a row to a
 * KeywordGrid and calls CheckRank. It then compares the returned rank, the CurrentRank and AdCount
 * cells, the impression-preview requests the server recorded, the lines of each log channel and
 * the manual clock's elapsed wait. Faults from setFaults and setCaptcha drive the retries, the
 * unknown rank and the captcha result. A last suite runs three threads against a server request
 * limit to show that refused requests are sent again.
 */
#include "BiddingFixture.h"
#include "api/RequestBudget.h"
#include "bidding/OwnAdRank.h"
#include "bidding/RankCheck.h"
#include "common/SharedState.h"

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <thread>
#include <vector>

using namespace velbrin;

namespace {

// Channel aliases given to setCompetitorBids; they are the same strings the preview query carries
// as channelAlias.
constexpr const char* kPc = "naver.search.pc.pl";
constexpr const char* kMobile = "mnaver.tab.m.all";

class RankCheckSandbox : public velbrin::testing::BiddingSandboxTest {
  protected:
    // Linear search of the group's keywords for exact text. On a miss it records a non-fatal
    // failure and returns a default KeywordInfo, so the test goes on and fails on its own checks.
    sandbox::KeywordInfo Keyword(const sandbox::GroupInfo& g, const std::string& text) {
        for (const auto& k : server_->keywords(g.id))
            if (k.keyword == text) return k;
        ADD_FAILURE() << "no keyword " << text;
        return {};
    }
};

// With competitor bids 900, 800, 700 and 100, the own bid of 750 sits between 800 and 700, so the
// own ad is third, and the ad count is the four competitors plus the own ad, 5.
TEST_F(RankCheckSandbox, FindsTheOwnAdWithAnEncodedKoreanKeyword) {
    const auto g = group("의류 메인");
    const auto k = Keyword(g, "겨울 코트");
    server_->setCompetitorBids(k.keyword, kPc, "", {900, 800, 700, 100});
    ASSERT_TRUE(server_->setKeywordBid(k.id, 750));
    KeywordGrid grid;
    const int row = AddRow(grid, g, k);

    // CheckRank both returns the rank and writes it to the row; the sandbox's own ranking must
    // agree with it.
    EXPECT_EQ(CheckRank(grid, row, LogChannel::MultiGroup), 3);
    EXPECT_EQ(server_->ownRank(k.id, kPc), 3);
    EXPECT_EQ(grid.cell(KeywordGrid::CurrentRank, row), QStringLiteral("3"));
    EXPECT_EQ(grid.cell(KeywordGrid::AdCount, row), QStringLiteral("5"));
    const auto previews = Previews();
    ASSERT_EQ(previews.size(), 1u);
    // The keyword is sent as UTF-8 percent-escapes with the space as '+'. Because the row's region
    // is empty, the regionalCode that PreviewUrl uses for an empty region follows it.
    EXPECT_EQ(previews[0].query,
              "keyword=%EA%B2%A8%EC%9A%B8+%EC%BD%94%ED%8A%B8&regionalCode=09680101&channelAlias=naver.search."
              "pc.pl");
    // The preview request must carry the same Authorization value the session holds.
    EXPECT_EQ(previews[0].header("Authorization").value_or(""),
              SessionCredentials::instance().authorization().toStdString());
    // MultiGroup lines are read as channel 1. The keyword in the result line is followed by a
    // space inside its brackets.
    EXPECT_EQ(log_->texts(1), QStringList{QString::fromUtf8(">>> [겨울 코트 ]현재순위[3] 전체광고수::[5]")});
    // A readable first answer means no wait on the manual clock.
    EXPECT_EQ(clock.elapsed(), 0);
}

TEST_F(RankCheckSandbox, OnlyExactMobileAsksTheMobilePreview) {
    // The group has only a mobile key, so its ad can show only in the mobile preview.
    const auto g = group("신발");  // mobile key only
    const auto k = Keyword(g, "운동화");
    server_->setCompetitorBids(k.keyword, kMobile, "", {2000, 1000});
    server_->setCompetitorBids(k.keyword, kPc, "", {3000});
    ASSERT_TRUE(server_->setKeywordBid(k.id, 1500));
    KeywordGrid grid;
    const int mobile = AddRow(grid, g, k, {.device = QStringLiteral("MOBILE")});
    // The two rows differ only in the case of the device text.
    const int picked = AddRow(grid, g, k, {.device = QStringLiteral("Mobile")});

    // On mobile, 2000 and 1000 compete with the own 1500, so the rank is 2 and the count is 3.
    EXPECT_EQ(CheckRank(grid, mobile, LogChannel::Main), 2);
    EXPECT_EQ(grid.cell(KeywordGrid::AdCount, mobile), QStringLiteral("3"));
    // "Mobile" from the cell's drop-down is not "MOBILE": the PC preview, where the group shows no ad
    EXPECT_EQ(CheckRank(grid, picked, LogChannel::Main), 0);
    // The PC preview lists only the competitor at 3000, so the count is 1 and the rank is 0.
    EXPECT_EQ(grid.cell(KeywordGrid::AdCount, picked), QStringLiteral("1"));
    const auto previews = Previews();
    // One preview per check, recorded in call order.
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_NE(previews[0].query.find("&channelAlias=mnaver.tab.m.all"), std::string::npos);
    EXPECT_NE(previews[1].query.find("&channelAlias=naver.search.pc.pl"), std::string::npos);
}

TEST_F(RankCheckSandbox, RegionOfTheRowIsAsked) {
    const auto g = group("의류 메인");
    const auto k = Keyword(g, "원피스");
    // Bids under the row's region give rank 3 for 3500. The single empty-region bid of 10 would
    // give rank 1, so the result shows which region was asked.
    server_->setCompetitorBids(k.keyword, kPc, "01020304", {5000, 4000, 3000});
    server_->setCompetitorBids(k.keyword, kPc, "", {10});
    ASSERT_TRUE(server_->setKeywordBid(k.id, 3500));
    KeywordGrid grid;
    // Spaces around the region cell are trimmed before it goes into the query.
    const int row = AddRow(grid, g, k, {.region = QStringLiteral(" 01020304 ")});
    EXPECT_EQ(CheckRank(grid, row, LogChannel::Main), 3);
    EXPECT_EQ(Previews().at(0).query,
              "keyword=%EC%9B%90%ED%94%BC%EC%8A%A4&regionalCode=01020304&channelAlias=naver.search.pc.pl");
}

TEST_F(RankCheckSandbox, UnreadableAnswersAreAskedAgainAfter200ms) {
    const auto g = group("의류 메인");
    const auto k = Keyword(g, "원피스");
    server_->setCompetitorBids(k.keyword, kPc, "", {900});
    ASSERT_TRUE(server_->setKeywordBid(k.id, 1000));
    KeywordGrid grid;
    const int row = AddRow(grid, g, k);

    // Only the first two requests under this path get a body that cannot be read; the third
    // answers normally.
    server_->setFaults({.pathPrefix = "/api/ncc/impression-preview", .count = 2, .malformedBody = true});
    // 1000 beats the only competitor at 900. The two retries wait 200 ms each on the manual clock,
    // 400 ms in all. Favorites lines are read as channel 2.
    EXPECT_EQ(CheckRank(grid, row, LogChannel::Favorites), 1);
    EXPECT_EQ(Previews().size(), 3u);
    EXPECT_EQ(clock.elapsed(), 400);
    const QStringList lines = log_->texts(2);
    // Three lines: an error line for each unreadable answer, then the result line.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Error: ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Error: ")));
}

TEST_F(RankCheckSandbox, FourUnreadableAnswersLeaveTheRankUnknown) {
    const auto g = group("의류 메인");
    const auto k = Keyword(g, "원피스");
    KeywordGrid grid;
    const int row = AddRow(grid, g, k);
    // Values set before the check show that a failed check clears the cells rather than leaving
    // them as they were.
    grid.setCell(KeywordGrid::CurrentRank, row, QStringLiteral("2"));
    grid.setCell(KeywordGrid::AdCount, row, QStringLiteral("9"));

    // With no count the fault hits every request, so all four attempts fail.
    server_->setFaults({.pathPrefix = "/api/ncc/impression-preview", .status = 503});
    EXPECT_EQ(CheckRank(grid, row, LogChannel::Main), kUnknownRank);
    EXPECT_EQ(Previews().size(), 4u);
    EXPECT_EQ(clock.elapsed(), 800);  // the wait follows the fourth attempt as well
    // the row looks as before its first check: no rank, no count
    EXPECT_TRUE(grid.cell(KeywordGrid::CurrentRank, row).isEmpty());
    EXPECT_TRUE(grid.cell(KeywordGrid::AdCount, row).isEmpty());
    const QStringList lines = log_->texts(0);
    // Four error lines and then the unknown-rank line, all on the Main channel, read as channel 0.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Error: "))).size(), 4);
    EXPECT_EQ(lines.last(), QString::fromUtf8(">>> [원피스 ]현재순위 알 수 없음 - 노출 미리보기 응답 오류"));
}

TEST_F(RankCheckSandbox, ACaptchaAfterUnreadableAnswersIsStillACaptcha) {
    const auto g = group("의류 메인");
    const auto k = Keyword(g, "원피스");
    KeywordGrid grid;
    const int row = AddRow(grid, g, k);
    // The three faulty answers come first, so the captcha only reaches the fourth attempt. It
    // still ends the check as a captcha, not as an unknown rank.
    server_->setFaults({.pathPrefix = "/api/ncc/impression-preview", .count = 3, .malformedBody = true});
    server_->setCaptcha(true);
    EXPECT_EQ(CheckRank(grid, row, LogChannel::Main), kCaptchaRank);
    EXPECT_EQ(Previews().size(), 4u);
    EXPECT_EQ(grid.cell(KeywordGrid::CurrentRank, row), QStringLiteral("-4"));
}

TEST_F(RankCheckSandbox, CaptchaEndsTheCheckAtOnce) {
    const auto g = group("의류 메인");
    const auto k = Keyword(g, "원피스");
    KeywordGrid grid;
    const int row = AddRow(grid, g, k);
    server_->setCaptcha(true);
    // -4 is the same value as kCaptchaRank; it is written to the rank cell, with 0 as the count.
    EXPECT_EQ(CheckRank(grid, row, LogChannel::Main), -4);
    EXPECT_EQ(Previews().size(), 1u);
    EXPECT_EQ(clock.elapsed(), 0);
    EXPECT_EQ(grid.cell(KeywordGrid::CurrentRank, row), QStringLiteral("-4"));
    EXPECT_EQ(grid.cell(KeywordGrid::AdCount, row), QStringLiteral("0"));
    EXPECT_EQ(log_->texts(0), QStringList{QString::fromUtf8(">>> [원피스 ]현재순위[-4] 전체광고수::[0]")});
}

TEST_F(RankCheckSandbox, DebugAndRawAnswerLines) {
    const auto g = group("의류 메인");
    const auto k = Keyword(g, "원피스");
    server_->setCompetitorBids(k.keyword, kPc, "", {900});
    ASSERT_TRUE(server_->setKeywordBid(k.id, 1000));
    KeywordGrid grid;
    const int row = AddRow(grid, g, k);
    // Both flags are globals. They are put back before any assertion, so a failing check cannot
    // leave them set for later tests.
    DebugMode = true;
    RankDataView_Debug = true;
    CheckRank(grid, row, LogChannel::MultiGroup);
    DebugMode = false;
    RankDataView_Debug = false;
    const QStringList lines = log_->texts(1);
    // Three MultiGroup lines: the full request address, the raw answer body and the result line.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0],
              QString::fromUtf8("[원피스]>>>>") + CurrentEndpoints().AdGatewayApiBase +
                  QStringLiteral("/api/ncc/impression-preview/power-link?keyword=%EC%9B%90%ED%94%BC%EC%8A%A4"
                                 "&regionalCode=09680101&channelAlias=naver.search.pc.pl"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[{")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("\"display_url\":\"www.shop-one.co.kr\"")));
    // The only element matched, so the debug walk stopped at it and logged one line on Main.
    EXPECT_EQ(log_->texts(0).size(), 1);  // the FinalUrl line of the one element looked at
}

}  // namespace

// The ad centre's call limit, met by three loops checking ranks at once: a 429 is sent again within the
// request budget, so no rank is lost to it.
class RankCheckLimited : public RankCheckSandbox {
  protected:
    // Resets the shared budget before the base teardown, so its state from the threads does not
    // reach other tests.
    void TearDown() override {
        http::RequestBudget::instance().reset();
        RankCheckSandbox::TearDown();
    }
};

TEST_F(RankCheckLimited, NoRankIsLostTo429) {
    // Starts from an empty budget, whatever an earlier test left in it.
    http::RequestBudget::instance().reset();
    Endpoints e = CurrentEndpoints();
    e.RequestsPerSecond = 20;  // above the limit, so that 429s come
    SetCurrentEndpoints(e);
    const auto g = group("의류 메인");
    std::vector<sandbox::KeywordInfo> keywords;
    // Every keyword of the group gets bids of 400 and 300 around its own 350. Only those the
    // server ranks second, at most six, are kept.
    for (const auto& k : server_->keywords(g.id)) {
        server_->setCompetitorBids(k.keyword, kPc, "", {400, 300});
        ASSERT_TRUE(server_->setKeywordBid(k.id, 350));
        if (server_->ownRank(k.id, kPc) == 2 && keywords.size() < 6) keywords.push_back(k);  // shown
    }
    ASSERT_GE(keywords.size(), 3u);
    // The server refuses requests past this limit; the client's rate of 20 is set above it.
    server_->setRequestLimit(5);
    constexpr int kLoops = 3;
    // One grid per loop, so the threads share no grid, only the server and the request budget. The
    // vector is not resized later, so the references the threads capture stay valid.
    std::vector<KeywordGrid> grids(kLoops);
    for (KeywordGrid& grid : grids)
        for (const auto& k : keywords) AddRow(grid, g, k);
    std::vector<std::thread> loops;
    for (KeywordGrid& grid : grids)
        loops.emplace_back([&grid] {
            for (int row = 0; row < grid.rowCount(); ++row) CheckRank(grid, row, LogChannel::Main);
        });
    // Every row must end at rank 2, so no check lost its answer to a refusal.
    for (std::thread& t : loops) t.join();
    for (const KeywordGrid& grid : grids)
        for (int row = 0; row < grid.rowCount(); ++row)
            EXPECT_EQ(grid.cell(KeywordGrid::CurrentRank, row), QStringLiteral("2"))
                << grid.cell(KeywordGrid::Keyword, row).toStdString();
    // Refusals did happen. Exactly one accepted preview per check shows that each refused request
    // was sent again until it was accepted, and that no check was sent twice.
    EXPECT_GT(server_->limitSeen().refused, 0u);
    EXPECT_EQ(server_->limitSeen().accepted, kLoops * keywords.size());
}
