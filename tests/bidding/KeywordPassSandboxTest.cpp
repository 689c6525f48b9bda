/*
 * Runs KeywordPass against a sandbox ad server whose keyword bids, rival markets, captcha, faults
 * and latency each test sets up. A test clock adds every wait to clock.elapsed() and reports it to
 * clock.onWait. The tests cover reaching target ranks over repeated passes, the rows a pass skips
 * and the single line each one logs, captcha and sign-in waits, unreadable preview answers, and a
 * row whose keyword is replaced mid-turn by a log hook or by another thread. Assertions read back
 * grid cells, the server's recorded preview and bid requests, and log channels 0, 1 and 2.
 */
#include "BiddingFixture.h"
#include "bidding/KeywordPass.h"
#include "common/SharedState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

using namespace velbrin;

namespace {

// Placement passed to ownRank when the tests read the own ad's rank.
constexpr const char* kPc = "naver.search.pc.pl";
// Path prefix that aims injected faults at the impression-preview request only.
constexpr const char* kPreview = "/api/ncc/impression-preview";
// Run of 18 percent signs that ends many no-bid log lines.
const QString kPercents(18, QLatin1Char('%'));

class KeywordPassSandbox : public velbrin::testing::BiddingSandboxTest {
  protected:
    sandbox::GroupInfo group;
    std::map<std::string, sandbox::KeywordInfo> words;

    void SetUp() override {
        BiddingSandboxTest::SetUp();
        group = SandboxTest::group("의류 메인");
        // Maps each keyword text in the group to its sandbox info; the fixture group must hold
        // exactly six keywords.
        words = server_->keywordsByText(group.id);
        ASSERT_EQ(words.size(), 6u);
    }
    // Appends a row for one of the group's keywords and returns its row index; words.at throws for
    // a text that is not in the group.
    int Add(KeywordGrid& grid, const std::string& text, velbrin::testing::RowOptions o = {}) {
        return AddRow(grid, group, words.at(text), o);
    }
};

// One market setup: the rival bids, the own ad's current bid, and the row's target rank, step and
// region as grid strings. An empty region means none.
struct Goal {
    const char* keyword;
    std::vector<int> rivals;
    int ownBid;
    const char* target;
    const char* step;
    const char* region;
};

// Markets where one step per rank is a fair model, with the own ad above, below and out of view.
const Goal kGoals[] = {
    {"여성의류", {1000, 900, 800, 700, 600, 500, 400, 300, 200}, 450, "1", "100", ""},
    {"원피스", {1000, 900, 800, 700, 600, 500, 400, 300, 200}, 1050, "5", "100", ""},
    {"겨울 코트",
     {1600, 1500, 1400, 1300, 1200, 1100, 1000, 900, 800, 700, 600, 500, 400, 300, 200},
     100,
     "10",
     "100",
     ""},
    {"니트 가디건", {500, 400, 300}, 600, "3", "100", "01020304"},
    {"청바지", {300, 290, 280, 270, 260}, 255, "2", "5", ""},
};

TEST_F(KeywordPassSandbox, GroupReachesItsTargetRanksWithinAFewPasses) {
    KeywordGrid grid;
    for (const Goal& goal : kGoals) {
        ASSERT_TRUE(SetMarket(words, goal.keyword, goal.rivals, goal.ownBid, goal.region));
        Add(grid, goal.keyword,
            {.target = QString::fromLatin1(goal.target),
             .step = QString::fromLatin1(goal.step),
             .region = QString::fromLatin1(goal.region)});
    }
    const int paused = Add(grid, "블라우스");  // a paused keyword is never bid
    // With an own bid of 100 below 15 rivals, the ad starts out of view, which ownRank reports as
    // 0.
    ASSERT_EQ(server_->ownRank(words.at("겨울 코트").id, kPc), 0);

    // The check passes only when every goal's sandbox rank, read in its own region, equals its
    // numeric target.
    const auto reached = [&] {
        for (const Goal& goal : kGoals)
            if (server_->ownRank(words.at(goal.keyword).id, kPc, goal.region) !=
                QByteArray(goal.target).toInt())
                return false;
        return true;
    };
    int passes = 0;
    // A cap of four passes stops a pass that never converges; the test then requires no more than
    // three.
    while (!reached() && passes < 4) {
        KeywordPass(grid, LogChannel::Main);
        ++passes;
    }
    EXPECT_TRUE(reached()) << "after " << passes << " passes";
    EXPECT_LE(passes, 3);
    // Rows were added in kGoals order, so row i belongs to goal i, and its BidAmt cell must equal
    // the bid the server now holds.
    for (int row = 0; row < static_cast<int>(std::size(kGoals)); ++row)
        EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, row),
                  QString::number(server_->keywordBid(words.at(kGoals[row].keyword).id).value()));

    // at the target every rung equals the bid already held: a further pass sends nothing
    server_->clearRequests();
    log_->clear();
    KeywordPass(grid, LogChannel::Main);
    EXPECT_TRUE(Bids().empty());
    // The pass still asks one preview per goal row to read the rank, and none for the paused row.
    EXPECT_EQ(Previews().size(), std::size(kGoals));
    for (const Goal& goal : kGoals)
        EXPECT_EQ(grid.cell(KeywordGrid::CurrentRank, static_cast<int>(&goal - kGoals)),
                  QString::fromLatin1(goal.target));
    EXPECT_TRUE(log_->texts(0).contains(QString::fromUtf8("###### [블라우스] 키워드 [PAUSED]- 입찰 않음") +
                                        kPercents));
    EXPECT_TRUE(grid.cell(KeywordGrid::CurrentRank, paused).isEmpty());
    // No wait was taken during the whole test.
    EXPECT_EQ(clock.elapsed(), 0);
}

TEST_F(KeywordPassSandbox, OwnAdNotShownStillGetsABid) {
    KeywordGrid grid;
    const std::vector<int> rivals = {1600, 1500, 1400, 1300, 1200, 1100, 1000, 900,
                                     800,  700,  600,  500,  400,  300,  200};
    ASSERT_TRUE(SetMarket(words, "겨울 코트", rivals, 100));
    const int row = Add(grid, "겨울 코트", {.target = QStringLiteral("10"), .step = QStringLiteral("100")});
    KeywordPass(grid, LogChannel::MultiGroup);
    // An ad out of view is written as rank "0" and, unlike an unknown rank, still gets a bid.
    EXPECT_EQ(grid.cell(KeywordGrid::CurrentRank, row), QStringLiteral("0"));
    ASSERT_EQ(Bids().size(), 1u);
    EXPECT_EQ(server_->keywordBid(words.at("겨울 코트").id), 700);  // 100 + 6 steps
    EXPECT_TRUE(log_->texts(1).contains(QString::fromUtf8("[겨울 코트] 현재순위 [0]")));
}

TEST_F(KeywordPassSandbox, CaptchaGivesTwoNoticesAndA30SecondPausePerKeyword) {
    KeywordGrid grid;
    Add(grid, "여성의류");
    Add(grid, "원피스");
    server_->setCaptcha(true);
    std::vector<std::pair<std::int64_t, std::size_t>> waits;  // length, previews asked before it
    // Each wait is recorded with the number of previews asked so far, which places it between
    // keywords.
    clock.onWait = [&](std::int64_t ms) { waits.emplace_back(ms, Previews().size()); };

    KeywordPass(grid, LogChannel::Favorites);

    EXPECT_EQ(clock.elapsed(), 60000);
    // The pairs {30000,1} and {30000,2} show one 30-second wait per keyword, each after that
    // keyword's preview, adding up to 60000 ms.
    EXPECT_EQ(waits, (std::vector<std::pair<std::int64_t, std::size_t>>{{30000, 1}, {30000, 2}}));
    EXPECT_TRUE(Bids().empty());
    for (const char* k : {"여성의류", "원피스"}) {
        const QString keyword = QString::fromUtf8(k);
        const QString notice =
            QString::fromUtf8(
                "30초 대기 [보안문자] 광고주센터 -> 캠페인 -> 그룹 -> 개별키워드 -> 노출현황보기 에서 "
                "보안문자 입력 하세요! [") +
            keyword + QStringLiteral("] ");
        // The captcha notice goes once to channels 0 and 1 but never to channel 2, which is the
        // pass's own channel.
        EXPECT_EQ(log_->count(0, notice), 1) << k;
        EXPECT_EQ(log_->count(1, notice), 1) << k;
        EXPECT_EQ(log_->count(2, notice), 0) << k;
    }
    // On the pass's channel each keyword is logged at rank -4 with ad count 0, followed by a
    // no-bid line.
    EXPECT_EQ(log_->texts(2),
              (QStringList{
                  QString::fromUtf8(">>> [여성의류 ]현재순위[-4] 전체광고수::[0]"),
                  QString::fromUtf8("[여성의류] 현재순위 [-4]"),
                  QString::fromUtf8("###### [여성의류] 현재순위 확인 >>>>>>>>>>>>>>>>>>>>>>>>> 입찰 않음") +
                      kPercents,
                  QString::fromUtf8(">>> [원피스 ]현재순위[-4] 전체광고수::[0]"),
                  QString::fromUtf8("[원피스] 현재순위 [-4]"),
                  QString::fromUtf8("###### [원피스] 현재순위 확인 >>>>>>>>>>>>>>>>>>>>>>>>> 입찰 않음") +
                      kPercents,
              }));
}

// One skip rule: a single cell is set to a value that makes the pass skip the row. A null tail
// means the line has no percent run; otherwise the percent run and then the tail follow the line.
struct SkipCase {
    const char* name;
    int column;
    const char* value;
    const char* line;  // before the run of percent signs
    const char* tail;
};

const SkipCase kSkips[] = {
    {"NoLink", KeywordGrid::LinkUrl, "  ", "[원피스] 키워드 선택세팅- 입찰 않음 링크주소 오류 [] ", " "},
    {"TargetZero", KeywordGrid::TargetRank, "0", "##### [원피스] 목표순위 없음 - 입찰 않음 --- 목표순위[0] ",
     ""},
    {"TargetSixteen", KeywordGrid::TargetRank, "16",
     "##### [원피스] 목표순위 없음 - 입찰 않음 --- 목표순위[16] ", ""},
    {"TargetEmpty", KeywordGrid::TargetRank, "", "##### [원피스] 목표순위 없음 - 입찰 않음 --- 목표순위[0] ",
     ""},
    {"CampaignOff", KeywordGrid::CampaignOnOff, "PAUSED",
     "##### 키워드[원피스] 캠페인/그룹이 OFF 상태 입니다.", nullptr},
    {"GroupOff", KeywordGrid::GroupOnOff, "", "##### 키워드[원피스] 캠페인/그룹이 OFF 상태 입니다.", nullptr},
    {"Ticked", KeywordGrid::Selected, "True", "###### [원피스] 키워드 선택세팅- 입찰 않음", ""},
    {"NotEligible", KeywordGrid::Status, "PAUSED", "###### [원피스] 키워드 [PAUSED]- 입찰 않음", ""},
};

class PassSkips : public KeywordPassSandbox, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(PassSkips, NoRequestAndOneLine) {
    const SkipCase& c = GetParam();
    KeywordGrid grid;
    const int row = Add(grid, "원피스");
    grid.setCell(c.column, row, QString::fromUtf8(c.value));
    KeywordPass(grid, LogChannel::MultiGroup);
    EXPECT_TRUE(server_->requests().empty());
    const QString expected =
        QString::fromUtf8(c.line) + (c.tail ? kPercents + QString::fromUtf8(c.tail) : QString());
    EXPECT_EQ(log_->texts(1), QStringList{expected});
    // Apart from that one line, nothing is logged on any channel.
    EXPECT_EQ(log_->lines().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Bidding, PassSkips, ::testing::ValuesIn(kSkips),
                         [](const auto& info) { return std::string(info.param.name); });

// This row fails three skip rules at once (target 0, ticked and paused), yet only the target-rank
// line appears, so that rule is checked before the other two.
TEST_F(KeywordPassSandbox, SkipTestsRunInOrder) {
    KeywordGrid grid;
    const int row = Add(grid, "원피스", {.target = QStringLiteral("0"), .selected = QStringLiteral("True")});
    grid.setCell(KeywordGrid::Status, row, QStringLiteral("PAUSED"));
    KeywordPass(grid, LogChannel::MultiGroup);
    ASSERT_EQ(log_->texts(1).size(), 1);
    EXPECT_TRUE(log_->texts(1)[0].contains(QString::fromUtf8("목표순위 없음")));
}

TEST_F(KeywordPassSandbox, NoRequestWhileASignInRuns) {
    KeywordGrid grid;
    Add(grid, "원피스");
    LoginInProgress = true;
    std::vector<std::size_t> requestsDuringWaits;
    // The hook records the request count at each wait and ends the sign-in at the second wait, so
    // the pass must wait again until the flag clears.
    clock.onWait = [&](std::int64_t) {
        requestsDuringWaits.push_back(server_->requests().size());
        if (requestsDuringWaits.size() == 2) LoginInProgress = false;  // the sign-in ends in the second step
    };
    KeywordPass(grid, LogChannel::Main);
    LoginInProgress = false;
    // Two waits totalling 6000 ms with no request sent during either, and then exactly one
    // preview.
    EXPECT_EQ(requestsDuringWaits, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(clock.elapsed(), 6000);
    EXPECT_EQ(Previews().size(), 1u);
}

TEST_F(KeywordPassSandbox, EmptyTableDoesNothing) {
    KeywordGrid grid;
    KeywordPass(grid, LogChannel::Main);
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_TRUE(log_->lines().empty());
}

TEST_F(KeywordPassSandbox, DebugLinesAroundTheBid) {
    KeywordGrid grid;
    ASSERT_TRUE(SetMarket(words, "원피스", {900}, 1000));
    Add(grid, "원피스");
    // DebugMode is global, so it is reset right after the pass to keep other tests unaffected.
    DebugMode = true;
    KeywordPass(grid, LogChannel::MultiGroup);
    DebugMode = false;
    const QStringList lines = log_->texts(1);
    // indexOf gives -1 for a missing line, so the start line is asserted present before the order
    // checks that follow.
    const auto at = [&](const char* text) { return lines.indexOf(QString::fromUtf8(text)); };
    ASSERT_GE(at("[원피스] 키워드 - 입찰금액 계산 시작"), 0);
    EXPECT_LT(at("[원피스] 현재순위 [1]"), at("[원피스] 키워드 - 입찰금액 계산 시작"));
    EXPECT_LT(at("[원피스] 키워드 - 입찰금액 계산 시작"), at("[원피스] 키워드 - 입찰금액 계산 완료"));
    EXPECT_LT(at("[원피스] 키워드 - 입찰금액 계산 완료"), at("[원피스] 키워드 - CALL"));
    EXPECT_LT(at("[원피스] 키워드 - CALL"), at("[원피스] 키워드 - CALL END"));
    // the ladder's lines go to the main log whatever the pass's channel
    EXPECT_TRUE(log_->texts(0).contains(QStringLiteral("B[2][990]")));
}

// ---- A row whose keyword changes during its turn ----

// The table rebuilt with another keyword (원피스) in the row of 여성의류 while 여성의류 has its turn.
class RowTurnover : public KeywordPassSandbox {
  protected:
    KeywordGrid grid;
    const QString skipLine = QString::fromUtf8("[여성의류] 키워드 행 변경됨 - 입찰 않음");

    void SetUp() override {
        KeywordPassSandbox::SetUp();
        // 여성의류 stands at rank 3 and wants rank 1; 원피스 would be bid from any rank it is given
        ASSERT_TRUE(SetMarket(words, "여성의류", {900, 800, 700, 100}, 750));
        // The server bid and the local copy are both set to 500, because Add builds the row from
        // words; ExpectNothingWrittenOrBid then expects BidAmt to stay 500.
        ASSERT_TRUE(server_->setKeywordBid(words.at("원피스").id, 500));
        words["원피스"].bidAmt = 500;
        Add(grid, "여성의류", {.step = QStringLiteral("100")});
    }
    // Replaces the table with a single 원피스 row, so row 0 now holds another keyword while 여성의류
    // still has its turn.
    void Rebuild() {
        const auto held = grid.hold();
        grid.clear();
        Add(grid, "원피스", {.step = QStringLiteral("100")});
    }
    // Expects no bid, one skip line on channel 0, a row that is still 원피스 with its rank, count,
    // bid and ladder cells empty and BidAmt 500, and no line mentioning 원피스.
    void ExpectNothingWrittenOrBid() {
        EXPECT_TRUE(Bids().empty());
        EXPECT_EQ(log_->count(0, skipLine), 1);
        ASSERT_EQ(grid.rowCount(), 1);
        EXPECT_EQ(grid.cell(KeywordGrid::Keyword, 0), QString::fromUtf8("원피스"));
        for (int column : {int(KeywordGrid::CurrentRank), int(KeywordGrid::AdCount),
                           int(KeywordGrid::CurrentBid), int(KeywordGrid::RankBid1)})
            EXPECT_TRUE(grid.cell(column, 0).isEmpty()) << "column " << column;
        EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, 0), QStringLiteral("500"));
        EXPECT_FALSE(log_->contains(QString::fromUtf8("원피스")));
    }
};

struct Turnover {
    const char* name;
    const char* at;        // the table is rebuilt when the first line beginning with this is logged
    bool debug;            // the lines around the bid are logged in debug mode only
    bool unreadableFirst;  // the first preview answer is unreadable, so the check asks again
};

// The rebuild happens during the repeated rank request after an unreadable answer, after the rank
// is logged, or just before the bid call in debug mode.
const Turnover kTurnovers[] = {
    {"WhileTheRankIsAsked", "Error: ", false, true},
    {"BeforeTheLadder", "[여성의류] 현재순위 [3]", false, false},
    {"BeforeTheBid", "[여성의류] 키워드 - CALL", true, false},
};

class RowTurnovers : public RowTurnover, public ::testing::WithParamInterface<Turnover> {};

TEST_P(RowTurnovers, NeitherKeywordIsBid) {
    const Turnover& c = GetParam();
    if (c.unreadableFirst) server_->setFaults({.pathPrefix = kPreview, .count = 1, .malformedBody = true});
    bool rebuilt = false;
    // The flag makes the hook rebuild only once, at the first matching line.
    log_->onLine = [&](int, const QString& text) {
        if (!rebuilt && text.startsWith(QString::fromUtf8(c.at))) {
            rebuilt = true;
            Rebuild();
        }
    };
    DebugMode = c.debug;
    KeywordPass(grid, LogChannel::Main);
    DebugMode = false;
    // The hook captures locals by reference, so it is cleared before the assertions run.
    log_->onLine = nullptr;
    ASSERT_TRUE(rebuilt);
    ExpectNothingWrittenOrBid();
}

INSTANTIATE_TEST_SUITE_P(Bidding, RowTurnovers, ::testing::ValuesIn(kTurnovers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RowTurnover, TableRebuiltByAnotherThreadWhileThePreviewIsOut) {
    // The 300 ms delay on the first preview leaves its answer outstanding while the other thread
    // rebuilds the table.
    server_->setFaults({.pathPrefix = kPreview, .count = 1, .latencyMs = 300});
    std::thread other([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The thread waits until the preview has been recorded, giving up after 10 seconds, and
        // then rebuilds.
        while (Previews().empty() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Rebuild();
    });
    KeywordPass(grid, LogChannel::Main);
    other.join();
    ASSERT_EQ(Previews().size(), 1u);
    ExpectNothingWrittenOrBid();
}

// ---- Preview answers that cannot be read ----

struct Unreadable {
    const char* name;
    sandbox::Faults faults;
};

// Three ways a preview answer can be unreadable: an error status, a body that is not JSON, and
// JSON that is not an array.
const Unreadable kUnreadables[] = {
    {"ErrorStatus", {.pathPrefix = kPreview, .status = 503}},
    {"NotJson", {.pathPrefix = kPreview, .malformedBody = true}},
    {"NotAnArray", {.pathPrefix = kPreview, .jsonNotArray = true}},
};

class UnreadablePreviews : public KeywordPassSandbox, public ::testing::WithParamInterface<Unreadable> {};

TEST_P(UnreadablePreviews, RankIsUnknownAndNothingIsBid) {
    KeywordGrid grid;
    // not shown behind 15 rivals: a readable answer gives rank 0 and a bid 6 steps up
    ASSERT_TRUE(SetMarket(words, "겨울 코트",
                          {1600, 1500, 1400, 1300, 1200, 1100, 1000, 900, 800, 700, 600, 500, 400, 300, 200},
                          100));
    const int row = Add(grid, "겨울 코트", {.target = QStringLiteral("10"), .step = QStringLiteral("100")});
    // These stale values let the test show that an unknown rank clears the cells.
    grid.setCell(KeywordGrid::CurrentRank, row, QStringLiteral("0"));  // from an earlier pass
    grid.setCell(KeywordGrid::AdCount, row, QStringLiteral("15"));

    server_->setFaults(GetParam().faults);
    KeywordPass(grid, LogChannel::MultiGroup);
    // The rank check asks four times before it gives up on unreadable answers.
    EXPECT_EQ(Previews().size(), 4u);
    EXPECT_TRUE(Bids().empty());
    EXPECT_EQ(server_->keywordBid(words.at("겨울 코트").id), 100);
    EXPECT_TRUE(grid.cell(KeywordGrid::CurrentRank, row).isEmpty());
    EXPECT_TRUE(grid.cell(KeywordGrid::AdCount, row).isEmpty());
    const QStringList lines = log_->texts(1);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(lines.size() - 3),
              (QStringList{
                  QString::fromUtf8(">>> [겨울 코트 ]현재순위 알 수 없음 - 노출 미리보기 응답 오류"),
                  QString::fromUtf8("[겨울 코트] 현재순위 [-1]"),
                  QString::fromUtf8("###### [겨울 코트] 현재순위 확인 >>>>>>>>>>>>>>>>>>>>>>>>> 입찰 않음") +
                      kPercents}));

    // the gateway answers again: not shown is rank 0, and the keyword is bid
    server_->clearFaults();
    KeywordPass(grid, LogChannel::MultiGroup);
    EXPECT_EQ(grid.cell(KeywordGrid::CurrentRank, row), QStringLiteral("0"));
    ASSERT_EQ(Bids().size(), 1u);
    // With readable answers the bid rises to 700, the same result as for an ad out of view.
    EXPECT_EQ(server_->keywordBid(words.at("겨울 코트").id), 700);
}

INSTANTIATE_TEST_SUITE_P(Bidding, UnreadablePreviews, ::testing::ValuesIn(kUnreadables),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
