// The preview market: the own ad's place follows its bid; bids, locks, captcha and clicks.
#include <algorithm>
#include <map>
#include <set>

#include "tests/sandbox/LockBodyText.h"
#include "tests/sandbox/SandboxFixture.h"

namespace velbrin::sandbox {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::Get;
using testing::SendJson;

class MarketTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        keyword = dressKeyword();
        ASSERT_FALSE(keyword.id.empty());
        const GroupInfo g = server.groups(server.campaigns()[0].id)[0];
        // The preview shows a site's address without its scheme.
        ownHost = g.pcChannelKey.substr(g.pcChannelKey.find("://") + 3);
        mobileHost = g.mobileChannelKey.substr(g.mobileChannelKey.find("://") + 3);
    }
    // Display urls of the preview, in order.
    std::vector<std::string> preview(const std::string& alias, const std::string& region = kDefaultRegion) {
        const json ads = getJson(
            "/api/ncc/impression-preview/power-link?keyword=%EC%9B%90%ED%94%BC%EC%8A%A4"
            "&regionalCode=" +
            region + "&channelAlias=" + alias);
        std::vector<std::string> urls;
        for (const json& ad : ads) urls.push_back(ad["display_url"]);
        return urls;
    }
    Answer putBid(const json& bidAmt) {
        const json body = json::array({{{"nccKeywordId", keyword.id},
                                        {"keyword", keyword.keyword},
                                        {"bidAmt", bidAmt},
                                        {"userLock", false}}});
        return SendJson("PUT", url("/api/ncc/keywords?fields=bidAmt"), body.dump(), token);
    }
    KeywordInfo keyword;
    std::string ownHost, mobileHost;
};

int Position(const std::vector<std::string>& urls, const std::string& host) {
    for (std::size_t i = 0; i < urls.size(); ++i)
        if (urls[i] == host) return static_cast<int>(i) + 1;
    return 0;
}

TEST_F(MarketTest, PreviewRankingFollowsTheBid) {
    server.setCompetitorBids("원피스", kPcChannelAlias, "", {900, 700, 500, 300});
    struct Case {
        int bid, rank;
    };
    // A tie goes to the rival that was there first.
    const Case cases[] = {{1000, 1}, {900, 2}, {800, 2}, {600, 3}, {500, 4}, {400, 4}, {70, 5}};
    for (const Case& c : cases) {
        ASSERT_EQ(putBid(std::to_string(c.bid)).status, 200);  // the program sends the amount as text
        EXPECT_EQ(server.keywordBid(keyword.id), c.bid);
        const auto urls = preview(kPcChannelAlias);
        EXPECT_EQ(urls.size(), 5u);
        EXPECT_EQ(Position(urls, ownHost), c.rank) << c.bid;
        EXPECT_EQ(server.ownRank(keyword.id, kPcChannelAlias), c.rank) << c.bid;
    }
    // Mobile shows the group's mobile key against its own rivals.
    server.setCompetitorBids("원피스", kMobileChannelAlias, "", {2000, 1500});
    ASSERT_EQ(putBid(1600).status, 200);
    EXPECT_EQ(Position(preview(kMobileChannelAlias), mobileHost), 2);
}

TEST_F(MarketTest, LeastBidForARankPutsTheAdThere) {
    server.setCompetitorBids("원피스", kPcChannelAlias, "", {900, 700, 500, 300});
    // Each rival bidding as much or more stays in front: the least bid passes the rank-th of them by 10.
    const int expected[] = {910, 710, 510, 310, 70};
    for (int rank = 1; rank <= 5; ++rank) {
        const auto least = server.leastBidForRank(keyword.id, rank, kPcChannelAlias);
        ASSERT_TRUE(least) << rank;
        EXPECT_EQ(*least, expected[rank - 1]) << rank;
        ASSERT_TRUE(server.setKeywordBid(keyword.id, *least));
        EXPECT_EQ(server.ownRank(keyword.id, kPcChannelAlias), rank);
        if (*least > 70) {
            ASSERT_TRUE(server.setKeywordBid(keyword.id, *least - 10));
            EXPECT_EQ(server.ownRank(keyword.id, kPcChannelAlias), rank + 1);
        }
    }
    EXPECT_FALSE(server.leastBidForRank(keyword.id, 0, kPcChannelAlias));
    EXPECT_FALSE(server.leastBidForRank(keyword.id, 16, kPcChannelAlias));
    EXPECT_FALSE(server.leastBidForRank("nkw-unknown", 1, kPcChannelAlias));
}

TEST_F(MarketTest, MovingMarketStepsAtEveryPreviewFromItsSeed) {
    const std::vector<int> start = {1500, 1200, 900, 600, 300};
    server.setCompetitorBids("원피스", kPcChannelAlias, "", start);
    server.setMarketMotion({.on = true, .seed = 5, .enterRate = 0.3, .leaveRate = 0.3});
    // Asking for the least bid or the rank does not move it.
    const auto before = server.leastBidForRank(keyword.id, 1, kPcChannelAlias);
    EXPECT_EQ(server.ownRank(keyword.id, kPcChannelAlias), server.ownRank(keyword.id, kPcChannelAlias));
    EXPECT_EQ(server.leastBidForRank(keyword.id, 1, kPcChannelAlias), before);
    EXPECT_EQ(server.competitorBids("원피스", kPcChannelAlias), start);
    const std::vector<int> mobile = server.competitorBids("원피스", kMobileChannelAlias);

    std::vector<std::vector<int>> course;
    std::set<std::size_t> sizes;
    for (int step = 0; step < 40; ++step) {
        preview(kPcChannelAlias);
        course.push_back(server.competitorBids("원피스", kPcChannelAlias));
        sizes.insert(course.back().size());
        EXPECT_TRUE(std::is_sorted(course.back().rbegin(), course.back().rend()));
        for (int bid : course.back()) {
            EXPECT_GE(bid, 70);
            EXPECT_EQ(bid % 10, 0);
        }
    }
    EXPECT_NE(course.front(), start);
    EXPECT_GT(sizes.size(), 1u) << "rivals entered or left";
    // The mobile market did not move: only its own previews move it.
    EXPECT_EQ(server.competitorBids("원피스", kMobileChannelAlias), mobile);

    // The same seed and the same previews give the same course; another seed another one.
    for (const std::uint64_t seed : {5, 6}) {
        Server again;
        ASSERT_TRUE(again.start());
        again.setCompetitorBids("원피스", kPcChannelAlias, "", start);
        again.setMarketMotion({.on = true, .seed = seed, .enterRate = 0.3, .leaveRate = 0.3});
        const auto token = again.issueTokens(kAdvertiserLoginId)->first;
        std::vector<std::vector<int>> replay;
        for (int step = 0; step < 40; ++step) {
            const std::string path =
                "/api/ncc/impression-preview/power-link?keyword=%EC%9B%90%ED%94%BC%EC%8A%A4&regionalCode=" +
                std::string(kDefaultRegion) + "&channelAlias=" + kPcChannelAlias;
            ASSERT_EQ(Get(again.baseUrl() + path, token).status, 200);
            replay.push_back(again.competitorBids("원피스", kPcChannelAlias));
        }
        if (seed == 5)
            EXPECT_EQ(replay, course);
        else
            EXPECT_NE(replay, course);
    }
}

TEST_F(MarketTest, BidUpdateEchoesTheArrayAndValidates) {
    Answer a = putBid("540");
    ASSERT_EQ(a.status, 200);
    const json echoed = json::parse(a.body);
    ASSERT_TRUE(echoed.is_array());
    EXPECT_EQ(echoed[0]["bidAmt"], 540);
    EXPECT_EQ(echoed[0]["nccKeywordId"], keyword.id);

    server.setBidEchoOverride(530);
    EXPECT_EQ(json::parse(putBid(700).body)[0]["bidAmt"], 530);
    EXPECT_EQ(server.keywordBid(keyword.id), 540);  // refused: the old amount stays
    server.setBidEchoOverride(std::nullopt);

    for (const json& bad : {json("12a"), json(""), json(69), json(100001), json(nullptr)})
        EXPECT_EQ(putBid(bad).status, 400) << bad.dump();
    EXPECT_EQ(SendJson("PUT", url("/api/ncc/keywords?fields=bidAmt"), "[]", token).status, 400);
    EXPECT_EQ(SendJson("PUT", url("/api/ncc/keywords?fields=bidAmt"), "{\"bidAmt\":1}", token).status, 400);
    EXPECT_EQ(server.keywordBid(keyword.id), 540);
}

TEST_F(MarketTest, LockTakesTheAdOutOfThePreview) {
    ASSERT_GT(server.ownRank(keyword.id, kPcChannelAlias), 0);
    const std::string lockUrl = url("/api/ncc/keywords/" + keyword.id + "?fields=userLock");
    velbrin::testing::LockText lock{keyword.id,
                                    keyword.keyword,
                                    std::to_string(kAdvertiserCustomerId),
                                    keyword.groupId,
                                    keyword.campaignId,
                                    std::to_string(keyword.bidAmt),
                                    true};
    const Answer a = SendJson("PUT", lockUrl, velbrin::testing::HandWrittenLockBody(lock), token);
    ASSERT_EQ(a.status, 200) << a.body;
    for (const char* text : {"nccKeywordId", "keyword", "customerId"})
        EXPECT_NE(a.body.find(text), std::string::npos);
    EXPECT_TRUE(server.keyword(keyword.id)->userLock);
    EXPECT_EQ(Position(preview(kPcChannelAlias), ownHost), 0);
    EXPECT_EQ(SendJson("PUT", lockUrl, "{\"userLock\":false,\"bidAmt\":}", token).status, 400);  // not JSON
    lock.lock = false;
    server.setResumeDelay(0);
    ASSERT_EQ(SendJson("PUT", lockUrl, velbrin::testing::HandWrittenLockBody(lock), token).status, 200);
    EXPECT_GT(Position(preview(kPcChannelAlias), ownHost), 0);
}

TEST_F(MarketTest, CaptchaDemandOnRequest) {
    server.setCaptcha(true);
    const Answer a =
        Get(url("/api/ncc/impression-preview/power-link?keyword=x&regionalCode=09680101&channelAlias=" +
                std::string(kPcChannelAlias)),
            token);
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("need to check captcha"), std::string::npos);
    server.setCaptcha(false);
    EXPECT_TRUE(getJson("/api/ncc/impression-preview/power-link?keyword=x&regionalCode=&channelAlias=" +
                        std::string(kPcChannelAlias))
                    .is_array());
    EXPECT_EQ(Get(url("/api/ncc/impression-preview/power-link?keyword=x&channelAlias=other"), token).status,
              400);
}

TEST_F(MarketTest, ClicksChargeTheBalanceAtTheSecondPrice) {
    server.setCompetitorBids("원피스", kPcChannelAlias, "", {900, 300});
    ASSERT_EQ(putBid(1000).status, 200);
    // Every shown own ad of every account is charged: compare the sums.
    auto total = [&] {
        return server.balance(kAdvertiserCustomerId) + server.balance(kNaverCustomerId) +
               server.balance(kManyGroupsCustomerId);
    };
    const std::int64_t before = server.balance();
    const std::int64_t beforeTotal = total();
    const std::int64_t charged = server.chargeClicks(2);
    EXPECT_EQ(total(), beforeTotal - charged);
    EXPECT_LT(server.balance(), before);
    EXPECT_EQ(getJson("/api/managed-customers/me")["account"]["refundableAmt"], server.balance());

    server.setBalance(0);
    server.chargeClicks(1);
    EXPECT_EQ(server.balance(), 0);
    EXPECT_EQ(Position(preview(kPcChannelAlias), ownHost), 0);  // out of money: not shown
}

TEST_F(MarketTest, AClickCostsTheNextBidBelowPlusTen) {
    // The Naver-id account: three keywords, each against rivals bidding 900 and 300.
    const GroupInfo g = server.groups(server.campaigns(kNaverCustomerId)[0].id)[0];
    const std::map<std::string, int> bids = {{"꽃배달", 1000}, {"장미 꽃다발", 500}, {"생일꽃", 200}};
    for (const KeywordInfo& k : server.keywords(g.id)) {
        server.setCompetitorBids(k.keyword, kPcChannelAlias, "", {900, 300});
        ASSERT_TRUE(server.setKeywordBid(k.id, bids.at(k.keyword)));
    }
    const std::int64_t before = server.balance(kNaverCustomerId);
    server.chargeClicks(2);
    // Rank 1 (1000) pays 900 + 10, rank 2 (500) pays 300 + 10, the last (200) pays the minimum 70.
    EXPECT_EQ(server.balance(kNaverCustomerId), before - 2 * (910 + 310 + 70));
}

// The price a click would cost at a bid, as the clicks are charged: the next bid below plus 10, never
// more than the bid; nothing for an ad the page would not show.
TEST_F(MarketTest, ClickPriceAtABidIsTheSecondPrice) {
    server.setCompetitorBids("원피스", kPcChannelAlias, "", {900, 600, 300});
    const struct {
        int bid;
        std::optional<int> price;
    } cases[] = {{1000, 910}, {700, 610}, {605, 605}, {600, 310}, {250, 70}, {65, 65}};
    for (const auto& c : cases)
        EXPECT_EQ(server.clickPrice(keyword.id, c.bid, kPcChannelAlias), c.price) << c.bid;
    EXPECT_FALSE(server.clickPrice("nkw-unknown", 700, kPcChannelAlias));
    // Behind 15 other ads the own ad is not shown, so it pays nothing.
    std::vector<int> many;
    for (int i = 0; i < 15; ++i) many.push_back(2000 - 100 * i);
    server.setCompetitorBids("원피스", kPcChannelAlias, "", many);
    EXPECT_FALSE(server.clickPrice(keyword.id, 500, kPcChannelAlias));
    EXPECT_EQ(server.clickPrice(keyword.id, 700, kPcChannelAlias), 70);  // 15th and last shown
}

// The named markets: each moves as it says, from the same seed the same way; an unknown name is none.
TEST_F(MarketTest, NamedMarketsMoveAsTheirNamesSay) {
    EXPECT_FALSE(NamedMarket("stormy", 1));
    const std::vector<int> start = {2400, 2000, 1700, 1400, 1100, 800, 500, 300};
    const auto course = [&](const char* name, int steps) {
        server.setCompetitorBids("원피스", kPcChannelAlias, "", start);
        server.setMarketMotion(NamedMarket(name, 7).value());
        std::vector<std::vector<int>> out;
        for (int step = 0; step < steps; ++step) {
            preview(kPcChannelAlias);
            out.push_back(server.competitorBids("원피스", kPcChannelAlias));
        }
        return out;
    };
    // Falling and rising: after 40 steps the highest rival bids under, or over, what it started with.
    EXPECT_LT(course("falling", 40).back().front(), start.front() * 9 / 10);
    EXPECT_GT(course("rising", 40).back().front(), start.front() * 11 / 10);
    // Calm: most steps change nothing.
    const auto calm = course("calm", 40);
    int still = 0;
    for (std::size_t i = 1; i < calm.size(); ++i) still += calm[i] == calm[i - 1] ? 1 : 0;
    EXPECT_GT(still, 30);
    // Bunched: from the first step on, neighbours a step or two apart (50 to 200 won, twice that where a
    // rival left between them): the eight rivals spread over at most 7 × 200 won instead of 2,100.
    for (const auto& bids : course("bunched", 3)) {
        for (std::size_t i = 1; i < bids.size(); ++i) EXPECT_LE(bids[i - 1] - bids[i], 450) << i;
        EXPECT_LE(bids.front() - bids.back(), 1450);
    }
    // Churning: rivals come and go much more often than in the moving market.
    const auto changes = [&](const char* name) {
        const auto steps = course(name, 200);
        int n = 0;
        for (std::size_t i = 1; i < steps.size(); ++i) n += steps[i].size() != steps[i - 1].size() ? 1 : 0;
        return n;
    };
    EXPECT_GT(2 * changes("churning"), 3 * changes("moving"));
    EXPECT_EQ(course("churning", 10), course("churning", 10));
}

TEST_F(MarketTest, VendorServices) {
    const json news = json::parse(Get(url("/vendor/news")).body);
    ASSERT_TRUE(news.is_array());
    EXPECT_FALSE(news.empty());
    const std::string version = Get(url("/vendor/version")).body;
    const std::string fields =
        version.substr(0, version.size() - 1);  // the launcher drops the last character
    EXPECT_EQ(std::count(fields.begin(), fields.end(), '|'), 2);
    EXPECT_NE(fields.find(server.baseUrl() + "/vendor/download/"), std::string::npos);
    for (const char* page : {"/nidlogin.login", "/front"}) EXPECT_EQ(Get(url(page)).status, 200) << page;
}

}  // namespace
}  // namespace velbrin::sandbox
