// Campaign, ad-group, keyword and label lists as the ad centre writes them.
#include "tests/sandbox/SandboxFixture.h"

#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace velbrin::sandbox {
namespace {

using nlohmann::json;
using testing::Get;

using AdApiTest = SandboxTest;

// A shape check only: at least 20 characters, '-' at index 4, 'T' at index 10, and either a
// trailing Z or a +09:00 offset; the form YYYY-MM-DDThh:mm:ssZ is exactly 20 characters, and the
// digits themselves are not checked.
bool IsIsoWithZone(const std::string& t) {
    return t.size() >= 20 && t[4] == '-' && t[10] == 'T' &&
           (t.back() == 'Z' || t.find("+09:00") != std::string::npos);
}

TEST_F(AdApiTest, CampaignsGroupsAndKeywordsChainTogether) {
    const json campaigns = getJson("/api/ncc/campaigns?customerId=1234567");
    ASSERT_TRUE(campaigns.is_array());
    // The API list must match the server's own campaign list one for one.
    ASSERT_EQ(campaigns.size(), server.campaigns().size());
    ASSERT_GE(campaigns.size(), 3u);
    for (const json& c : campaigns) {
        for (const char* member :
             {"nccCampaignId", "customerId", "name", "userLock", "campaignTp", "status", "statusReason"})
            EXPECT_TRUE(c.contains(member)) << member;
        EXPECT_TRUE(IsIsoWithZone(c["regTm"]));
    }
    const std::string campaignId = campaigns[0]["nccCampaignId"];
    // recordSize=1001 is large enough for every seeded group, including the bulk group of exactly
    // 1001 keywords.
    const json groups = getJson("/api/ncc/adgroups?nccCampaignId=" + campaignId + "&recordSize=1001");
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups[0]["nccCampaignId"], campaignId);
    EXPECT_EQ(groups[0]["pcChannelKey"], "https://www.shop-one.co.kr");
    EXPECT_TRUE(groups[0]["targets"].is_array());
    EXPECT_EQ(groups[0]["targetSummary"]["pcMobile"], "all");

    const std::string groupId = groups[0]["nccAdgroupId"];
    const json keywords = getJson("/api/ncc/keywords?nccAdgroupId=" + groupId + "&recordSize=1001");
    ASSERT_FALSE(keywords.empty());
    const json& k = keywords[0];
    EXPECT_EQ(k["nccAdgroupId"], groupId);
    EXPECT_EQ(k["customerId"], kAdvertiserCustomerId);
    EXPECT_TRUE(k["bidAmt"].is_number_integer());
    EXPECT_EQ(k["keyword"], "여성의류");
    EXPECT_TRUE(k["nccQi"]["qiGrade"].is_number_integer());
    EXPECT_TRUE(IsIsoWithZone(k["editTm"]));
    // The bid written in the list is the one the server holds for that keyword id.
    EXPECT_EQ(k["bidAmt"], server.keywordBid(k["nccKeywordId"]).value());

    const json one = getJson("/api/ncc/adgroups/" + groupId);
    EXPECT_EQ(one["status"], "ELIGIBLE");
    EXPECT_EQ(one["mobileChannelKey"], "https://m.shop-one.co.kr");
    EXPECT_EQ(getJson("/api/ncc/campaigns/" + campaignId)["status"], "ELIGIBLE");
}

TEST_F(AdApiTest, TheBulkGroupHoldsExactly1001Keywords) {
    std::string bulk;
    // If several groups share the bulk name, the last one found wins.
    for (const CampaignInfo& c : server.campaigns())
        for (const GroupInfo& g : server.groups(c.id))
            if (g.name == "대량 키워드") bulk = g.id;
    ASSERT_FALSE(bulk.empty());
    // recordSize caps the list: 1001 returns the whole group, 10 only ten keywords.
    EXPECT_EQ(getJson("/api/ncc/keywords?nccAdgroupId=" + bulk + "&recordSize=1001").size(), 1001u);
    EXPECT_EQ(getJson("/api/ncc/keywords?nccAdgroupId=" + bulk + "&recordSize=10").size(), 10u);
}

TEST_F(AdApiTest, TheManyGroupsAccountHoldsTwentyGroupsOfFiftyKeywords) {
    // issueTokens yields an optional pair whose first member is the access token used for this
    // account's calls.
    const auto pair = server.issueTokens(kManyGroupsLoginId);
    ASSERT_TRUE(pair);
    EXPECT_EQ(getJson("/api/membership", pair->first)["customerId"], kManyGroupsCustomerId);
    const json campaigns = getJson("/api/ncc/campaigns?customerId=3456789", pair->first);
    // The constants fix the layout; the set sizes below check that all 20 group names and all 1000
    // keyword texts are distinct.
    ASSERT_EQ(campaigns.size(), static_cast<size_t>(kManyGroupsCampaigns));
    std::set<std::string> groupNames, keywordTexts;
    for (const json& c : campaigns) {
        const json groups = getJson(
            "/api/ncc/adgroups?nccCampaignId=" + c["nccCampaignId"].get<std::string>() + "&recordSize=1001",
            pair->first);
        ASSERT_EQ(groups.size(), static_cast<size_t>(kManyGroupsPerCampaign));
        for (const json& g : groups) {
            groupNames.insert(g["name"]);
            const json keywords = getJson(
                "/api/ncc/keywords?nccAdgroupId=" + g["nccAdgroupId"].get<std::string>() + "&recordSize=1001",
                pair->first);
            ASSERT_EQ(keywords.size(), static_cast<size_t>(kManyGroupsKeywords));
            for (const json& k : keywords) {
                keywordTexts.insert(k["keyword"]);
                EXPECT_EQ(k["status"], "ELIGIBLE");
            }
        }
    }
    EXPECT_EQ(groupNames.size(), 20u);
    EXPECT_TRUE(groupNames.count("대형몰 그룹 01") && groupNames.count("대형몰 그룹 20"));
    EXPECT_EQ(keywordTexts.size(), 1000u);  // every text its own, so each has its own rivals
    // The other accounts keep their seeded data.
    EXPECT_EQ(server.campaigns().front().name, "파워링크#1 쇼핑몰");
}

// Another customer's list is refused with 403 and its campaign by id is answered 404; an empty
// customerId is refused even with the advertiser's own token, while the other account still sees
// its single campaign.
TEST_F(AdApiTest, AnotherCustomersRecordsAreRefused) {
    const auto naver = server.issueTokens(kNaverLoginId);
    const std::string campaignId = server.campaigns()[0].id;
    EXPECT_EQ(Get(url("/api/ncc/campaigns?customerId=1234567"), naver->first).status, 403);
    EXPECT_EQ(Get(url("/api/ncc/campaigns/" + campaignId), naver->first).status, 404);
    EXPECT_EQ(Get(url("/api/ncc/campaigns?customerId="), token).status, 403);
    EXPECT_EQ(getJson("/api/ncc/campaigns?customerId=2345678", naver->first).size(), 1u);
}

// The keyword texts of one label's list, in order.
std::vector<std::string> LabelKeywordTexts(const json& keywords, const std::string& labelId) {
    // Each keyword is also checked to carry the label id, with a non-fatal failure for every
    // mismatch.
    std::vector<std::string> texts;
    for (const json& k : keywords) {
        EXPECT_EQ(k["nccLabelId"], labelId);
        texts.push_back(k["keyword"]);
    }
    return texts;
}

TEST_F(AdApiTest, LabelsSpanCampaignsAndGroupsAndHoldPausedKeywords) {
    const json labels = getJson("/api/ncc/labels?customerId=1234567");
    // Four labels, in seeded order, the last one holding no keywords.
    ASSERT_EQ(labels.size(), 4u);
    ASSERT_EQ(labels.size(), server.labels().size());
    std::vector<std::string> names;
    for (const json& l : labels) {
        for (const char* member : {"nccLabelId", "customerId", "name", "color", "regTm", "editTm"})
            EXPECT_TRUE(l.contains(member)) << member;
        EXPECT_EQ(l["customerId"], kAdvertiserCustomerId);
        names.push_back(l["name"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"즐겨찾기 A", "즐겨찾기 B", "즐겨찾기 C", "빈 라벨"}));

    const auto keywordsOf = [&](const json& label) {
        return getJson("/api/ncc/keywords?nccLabelId=" + label["nccLabelId"].get<std::string>() +
                       "&recordSize=1001");
    };
    // Label A's four keywords come from three groups in two campaigns, so labels cross group and
    // campaign lines.
    const json a = keywordsOf(labels[0]);
    EXPECT_EQ(LabelKeywordTexts(a, labels[0]["nccLabelId"]),
              (std::vector<std::string>{"여성의류", "원피스", "운동화", "대량키워드0003"}));
    std::set<std::string> groups, campaigns;
    for (const json& k : a) {
        groups.insert(k["nccAdgroupId"]);
        campaigns.insert(k["nccCampaignId"]);
    }
    EXPECT_EQ(groups.size(), 3u);
    EXPECT_EQ(campaigns.size(), 2u);

    const json c = keywordsOf(labels[2]);
    EXPECT_EQ(LabelKeywordTexts(c, labels[2]["nccLabelId"]),
              (std::vector<std::string>{"블라우스", "수영복"}));
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0]["status"], "PAUSED");    // the keyword itself is paused
    EXPECT_EQ(c[1]["status"], "ELIGIBLE");  // its campaign is
    EXPECT_EQ(getJson("/api/ncc/campaigns/" + c[1]["nccCampaignId"].get<std::string>())["status"], "PAUSED");

    // An empty label answers an empty array, not an error.
    EXPECT_TRUE(keywordsOf(labels[3]).empty());
}

TEST_F(AdApiTest, LabelsAreAddedAndRemovedOnDemand) {
    const auto before = server.labels();
    std::string bulk;
    for (const CampaignInfo& c : server.campaigns())
        for (const GroupInfo& g : server.groups(c.id))
            if (g.name == "대량 키워드") bulk = g.id;
    const auto words = server.keywords(bulk);
    ASSERT_GE(words.size(), 12u);
    // The added label takes its keywords from the label they had.
    const auto added = server.addLabel("추가 라벨", {words[0].id, words[10].id});
    ASSERT_TRUE(added.has_value());
    const json labels = getJson("/api/ncc/labels?customerId=1234567");
    ASSERT_EQ(labels.size(), before.size() + 1);
    EXPECT_EQ(labels.back()["nccLabelId"], *added);
    EXPECT_EQ(labels.back()["name"], "추가 라벨");
    const json keywords = getJson("/api/ncc/keywords?nccLabelId=" + *added + "&recordSize=1001");
    EXPECT_EQ(LabelKeywordTexts(keywords, *added),
              (std::vector<std::string>{"대량키워드0001", "대량키워드0011"}));
    // After the move, label B's list holds a single keyword.
    EXPECT_EQ(getJson("/api/ncc/keywords?nccLabelId=" + before[1].id + "&recordSize=1001").size(), 1u);

    // An unknown keyword id makes the whole addition fail, and no label is created.
    EXPECT_FALSE(server.addLabel("남의 키워드", {"nkw-unknown"}).has_value());
    EXPECT_TRUE(server.removeLabel(*added));
    // Removing the same label again reports false.
    EXPECT_FALSE(server.removeLabel(*added));
    EXPECT_EQ(server.labels().size(), before.size());
    // Keywords of a removed label are left with no label, not handed back to the one they had.
    EXPECT_TRUE(server.keyword(words[0].id)->labelId.empty());
}

TEST_F(AdApiTest, AFaultNamingAQueryHitsOnlyThatRequest) {
    const auto labels = server.labels();
    ASSERT_GE(labels.size(), 2u);
    const std::string first = "/api/ncc/keywords?nccLabelId=" + labels[0].id + "&recordSize=1001";
    const std::string second = "/api/ncc/keywords?nccLabelId=" + labels[1].id + "&recordSize=1001";
    Faults f;
    // The prefix includes the query string, so only the first label's path matches; the fault
    // stays in force, as the third call shows.
    f.pathPrefix = "/api/ncc/keywords?nccLabelId=" + labels[0].id;
    f.status = 500;
    server.setFaults(f);
    EXPECT_EQ(Get(url(first), token).status, 500);
    EXPECT_EQ(Get(url(second), token).status, 200);
    EXPECT_EQ(Get(url(first), token).status, 500);
}

TEST_F(AdApiTest, FaultsShapeTheAnswers) {
    const std::string path = "/api/ncc/campaigns?customerId=1234567";
    Faults f;
    f.pathPrefix = "/api/ncc/campaigns";
    // Only the member named exactly is dropped: statusReason, which begins with the same letters,
    // stays.
    f.dropMember = "status";
    server.setFaults(f);
    const json dropped = getJson(path);
    ASSERT_FALSE(dropped.empty());
    EXPECT_FALSE(dropped[0].contains("status"));
    EXPECT_TRUE(dropped[0].contains("statusReason"));

    // Resetting to {} before each new fault keeps the earlier one from carrying over.
    f = {};
    // The array comes back wrapped in an object under data.
    f.jsonNotArray = true;
    server.setFaults(f);
    const json wrapped = getJson(path);
    EXPECT_TRUE(wrapped.is_object());
    EXPECT_TRUE(wrapped["data"].is_array());

    f = {};
    // The body replaces the answer verbatim.
    f.body = "{\"code\":\"LOGIN_NEEDED\"}";
    server.setFaults(f);
    EXPECT_EQ(Get(url(path), token).body, f.body);
}

TEST(AdApiSeedTest, TheSeedDecidesTheData) {
    Options a, b, c;
    a.seed = b.seed = 42;
    c.seed = 43;
    Server sa(a), sb(b), sc(c);
    // Bids are flattened in campaign, group and keyword order, so the comparison checks their
    // order as well as their values.
    auto bids = [](const Server& s) {
        std::vector<int> out;
        for (const CampaignInfo& cmp : s.campaigns())
            for (const GroupInfo& g : s.groups(cmp.id))
                for (const KeywordInfo& k : s.keywords(g.id)) out.push_back(k.bidAmt);
        return out;
    };
    // Equal seeds give equal bids, ids and rival bids; seed 43 gives different bids.
    EXPECT_EQ(bids(sa), bids(sb));
    EXPECT_NE(bids(sa), bids(sc));
    EXPECT_EQ(sa.campaigns()[0].id, sb.campaigns()[0].id);
    EXPECT_EQ(sa.competitorBids("원피스", kPcChannelAlias), sb.competitorBids("원피스", kPcChannelAlias));
}

// The server's own time holds back previews and bid updates only; reads of the account answer at once.
TEST_F(AdApiTest, ServerTimeHoldsBackPreviewsAndBidUpdates) {
    constexpr int serverMs = 400;
    const KeywordInfo dress = dressKeyword();
    const std::string preview =
        "/api/ncc/impression-preview/power-link?keyword=%EC%9B%90%ED%94%BC%EC%8A%A4"
        "&regionalCode=09680101&channelAlias=naver.search.pc.pl";
    const nlohmann::json bid = nlohmann::json::array({{{"nccKeywordId", dress.id}, {"bidAmt", 500}}});
    server.setServerTime(serverMs);
    // Checks for a 200 answer and returns the elapsed time in milliseconds.
    const auto timed = [](const auto& send) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(send().status, 200);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    EXPECT_GE(timed([&] { return Get(url(preview), token); }), serverMs);
    EXPECT_GE(timed([&] {
                  return testing::SendJson("PUT", url("/api/ncc/keywords?fields=bidAmt"), bid.dump(), token);
              }),
              serverMs);
    // The campaign list answers under the server time even while that time is set.
    EXPECT_LT(timed([&] { return Get(url("/api/ncc/campaigns?customerId=1234567"), token); }), serverMs);
    // With the server time back at 0, a preview answers at once.
    server.setServerTime(0);
    EXPECT_LT(timed([&] { return Get(url(preview), token); }), serverMs);
}

// Each record keeps its order, when it came and when its answer left, and the answer's status: a call
// refused for the limit never reached the ad centre, and one still on its way has no status yet.
TEST_F(AdApiTest, EachRecordedRequestKeepsItsAnswerAndItsTimes) {
    constexpr int serverMs = 300;
    const std::string campaigns = "/api/ncc/campaigns?customerId=1234567";
    const nlohmann::json bid =
        nlohmann::json::array({{{"nccKeywordId", dressKeyword().id}, {"bidAmt", 500}}});
    // With a limit of 1 the second call is refused with 429; a limit of 0 lifts it, so the next
    // call reaches the server and gets 404.
    server.setRequestLimit(1);
    EXPECT_EQ(Get(url(campaigns), token).status, 200);
    EXPECT_EQ(Get(url(campaigns), token).status, 429);
    server.setRequestLimit(0);
    EXPECT_EQ(Get(url("/api/ncc/campaigns/nowhere"), token).status, 404);
    server.setServerTime(serverMs);
    // The held bid update runs on its own thread so its record can be read before its answer
    // leaves.
    std::thread slow(
        [&] { testing::SendJson("PUT", url("/api/ncc/keywords?fields=bidAmt"), bid.dump(), token); });
    std::vector<RecordedRequest> seen;
    // Polls every 5 ms, at most 2000 times, until four records are seen.
    for (int i = 0; i < 2000 && seen.size() < 4; ++i) {  // up to 10 s
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = server.requests();
    }
    slow.join();
    ASSERT_EQ(seen.size(), 4u);
    // The fourth record was read while the update was still held by the server time, so its status
    // was still 0.
    EXPECT_EQ(seen[3].status, 0) << "answered before its server time";
    const auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 4u);
    const int statuses[] = {200, 429, 404, 200};
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        const RecordedRequest& r = recorded[i];
        EXPECT_EQ(r.status, statuses[i]) << i;
        // Sequence numbers run on without a gap, refused and failed calls included.
        EXPECT_EQ(r.sequence, recorded[0].sequence + i) << i;
        EXPECT_LE(r.received, r.answered) << i;
        if (i > 0) {
            // The calls were sent one after another, so each arrived only after the one before had
            // been answered.
            EXPECT_LE(recorded[i - 1].answered, r.received) << i;
        }
    }
    // The held update spent at least the server time between arrival and answer.
    EXPECT_GE(recorded[3].answered - recorded[3].received, std::chrono::milliseconds(serverMs));
}

}  // namespace
}  // namespace velbrin::sandbox
