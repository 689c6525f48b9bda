// The seeded accounts: the same seed always gives the same ids, bids and dates.
#include <cstdio>

#include "sandbox/AdCentre.h"

namespace velbrin::sandbox {

namespace {

struct KeywordSeed {
    const char* text;
    bool locked;
};

}  // namespace

// Each call takes the next serial from one counter shared by every prefix, so the order of calls
// in seedAccounts fixes every id.
std::string AdCentre::nextId(const char* prefix) {
    // Ids look like the ad centre's: a kind prefix, a shard part and a 15-digit serial.
    const std::uint64_t base = 100000000000000ULL + (seed_ % 9000) * 10000000000ULL;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s-a001-01-%015llu", prefix,
                  static_cast<unsigned long long>(base + 7919 * ++idCounter_));
    return buf;
}

// Six consecutive draws of rng_ (month, day, hour, minute, second, milliseconds) advance the
// generator by six per call, which shifts every later bid and time. Days stop at 28 so every month
// gives a valid date. zulu selects a Z suffix; otherwise the suffix is a fixed +09:00 offset.
std::string AdCentre::seededTime(bool zulu) {
    const int month = 1 + static_cast<int>(rng_() % 12);
    const int day = 1 + static_cast<int>(rng_() % 28);
    const int hour = static_cast<int>(rng_() % 24);
    const int minute = static_cast<int>(rng_() % 60);
    const int second = static_cast<int>(rng_() % 60);
    const int millis = static_cast<int>(rng_() % 1000);
    char buf[64];
    std::snprintf(buf, sizeof buf, "2023-%02d-%02dT%02d:%02d:%02d.%03d%s", month, day, hour, minute, second,
                  millis, zulu ? "Z" : "+09:00");
    return buf;
}

void AdCentre::seedAccounts() {
    // rng_() % 94 is 0..93, so bids step by 10: a draw of 0 gives 70, and 93 gives 1000.
    auto bid = [this] { return 70 + static_cast<int>(rng_() % 94) * 10; };  // 70 .. 1000 won

    // The returned reference points into c.campaigns and stays valid only until that vector
    // reallocates, which the reserve calls below prevent. A paused campaign gets a daily budget of
    // 0, an active one 50000.
    auto addCampaign = [&](Customer& c, const char* name, bool paused) -> Campaign& {
        Campaign x;
        x.id = nextId("cmp");
        x.name = name;
        x.userLock = paused;
        x.status = paused ? "PAUSED" : "ELIGIBLE";
        x.statusReason = paused ? "CAMPAIGN_PAUSED" : "ELIGIBLE";
        x.dailyBudget = paused ? 0 : 50000;
        x.regTm = seededTime(false);
        x.editTm = seededTime(false);
        c.campaigns.push_back(x);
        return c.campaigns.back();
    };
    // A channel id is drawn only for a non-empty key; an empty key yields an empty id and leaves
    // the counter untouched. Both pointers are dereferenced, so neither may be null.
    auto addGroup = [&](Customer& c, const Campaign& cmp, const char* name, const char* pcKey,
                        const char* mobileKey, bool paused) -> Group& {
        Group g;
        g.id = nextId("grp");
        g.campaignId = cmp.id;
        g.name = name;
        g.pcChannelKey = pcKey;
        g.mobileChannelKey = mobileKey;
        g.pcChannelId = *pcKey ? nextId("bsn") : std::string();
        g.mobileChannelId = *mobileKey ? nextId("bsn") : std::string();
        g.bidAmt = bid();
        g.userLock = paused;
        g.status = paused ? "PAUSED" : "ELIGIBLE";
        g.statusReason = paused ? "GROUP_PAUSED" : "ELIGIBLE";
        g.regTm = seededTime(false);
        g.editTm = seededTime(false);
        c.groups.push_back(g);
        return c.groups.back();
    };
    // Keywords copy the group's campaign id, always start as APPROVED and get a quality grade of
    // 1..7. A locked keyword is PAUSED, but an unlocked one stays ELIGIBLE even under a paused
    // group or campaign.
    auto addKeyword = [&](Customer& c, const Group& g, const std::string& text, bool locked,
                          const std::string& labelId = {}) {
        Keyword k;
        k.id = nextId("nkw");
        k.text = text;
        k.groupId = g.id;
        k.campaignId = g.campaignId;
        k.labelId = labelId;
        k.bidAmt = bid();
        k.qiGrade = 1 + static_cast<int>(rng_() % 7);
        k.userLock = locked;
        k.inspectStatus = "APPROVED";
        k.status = locked ? "PAUSED" : "ELIGIBLE";
        k.statusReason = locked ? "KEYWORD_PAUSED" : "ELIGIBLE";
        k.regTm = seededTime(true);
        k.editTm = seededTime(true);
        c.keywords.push_back(k);
    };
    // The id is returned by value, so callers are unaffected when c.labels grows.
    auto addLabel = [&](Customer& c, const char* name, const char* color) -> std::string {
        Label l;
        l.id = nextId("lbl");
        l.name = name;
        l.color = color;
        l.regTm = seededTime(true);
        l.editTm = seededTime(true);
        c.labels.push_back(l);
        return l.id;
    };

    // Clearing first means a repeated call rebuilds the three accounts instead of adding to them.
    customers_.clear();
    customers_.resize(3);
    Customer& adv = customers_[0];
    adv.id = kAdvertiserCustomerId;
    adv.name = "샌드박스 쇼핑몰";
    adv.balance = 1234500;
    // Reserve so that the references handed out above stay valid while the account grows.
    adv.campaigns.reserve(8);
    adv.groups.reserve(16);
    // The account ends with 3 campaigns, 5 groups and 1012 keywords (6 + 3 + 1001 + 2), all within
    // these reserves.
    adv.keywords.reserve(1100);

    const std::string favA = addLabel(adv, "즐겨찾기 A", "#E53935");
    const std::string favB = addLabel(adv, "즐겨찾기 B", "#1E88E5");

    Campaign& shop = addCampaign(adv, "파워링크#1 쇼핑몰", false);
    Group& clothes =
        addGroup(adv, shop, "의류 메인", "https://www.shop-one.co.kr", "https://m.shop-one.co.kr", false);
    const KeywordSeed clothesWords[] = {{"여성의류", false},    {"원피스", false}, {"겨울 코트", false},
                                        {"니트 가디건", false}, {"청바지", false}, {"블라우스", true}};
    // The first two clothes keywords take label A; the locked 블라우스 gets label C only at the end.
    for (std::size_t i = 0; i < std::size(clothesWords); ++i)
        addKeyword(adv, clothes, clothesWords[i].text, clothesWords[i].locked, i < 2 ? favA : std::string());
    // An empty PC key leaves this group with only a mobile channel id.
    Group& shoes = addGroup(adv, shop, "신발", "", "https://m.shop-one.co.kr", false);
    addKeyword(adv, shoes, "운동화", false, favA);
    addKeyword(adv, shoes, "등산화", false);
    addKeyword(adv, shoes, "nike 런닝화", false);

    Campaign& brand = addCampaign(adv, "파워링크#2 브랜드", false);
    Group& bulk =
        addGroup(adv, brand, "대량 키워드", "https://www.shop-two.co.kr", "https://m.shop-two.co.kr", false);
    // Keywords 1 and 2 take label B, keyword 3 takes label A, and the rest take none, giving one
    // group with over a thousand keywords.
    for (int i = 1; i <= 1001; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "대량키워드%04d", i);
        // The third one makes label A span two campaigns.
        addKeyword(adv, bulk, text, false, i <= 2 ? favB : i == 3 ? favA : std::string());
    }
    // This group gets no keywords and, with its empty mobile key, no mobile channel id.
    addGroup(adv, brand, "빈 그룹", "https://www.shop-two.co.kr", "", false);

    // The campaign and its group are paused, while their two keywords stay unlocked.
    Campaign& season = addCampaign(adv, "일시중지 캠페인", true);
    Group& summer =
        addGroup(adv, season, "시즌 상품", "https://www.shop-one.co.kr", "https://m.shop-one.co.kr", true);
    addKeyword(adv, summer, "수영복", false);
    addKeyword(adv, summer, "래시가드", false);

    Customer& nid = customers_[1];
    nid.id = kNaverCustomerId;
    nid.name = "샌드박스 꽃집";
    nid.balance = 87650;
    // Only campaigns and groups are reserved here, because only references to those are held.
    nid.campaigns.reserve(2);
    nid.groups.reserve(2);
    Campaign& flowers = addCampaign(nid, "꽃배달 캠페인", false);
    Group& bouquet = addGroup(nid, flowers, "꽃다발", "https://www.flower-three.co.kr",
                              "https://m.flower-three.co.kr", false);
    addKeyword(nid, bouquet, "꽃배달", false);
    addKeyword(nid, bouquet, "생일꽃", false);
    addKeyword(nid, bouquet, "장미 꽃다발", false);

    // Seeded last, so the accounts above keep their ids and bids.
    Customer& many = customers_[2];
    many.id = kManyGroupsCustomerId;
    many.name = "샌드박스 대형몰";
    many.balance = 5000000;
    const int groupCount = kManyGroupsCampaigns * kManyGroupsPerCampaign;
    many.campaigns.reserve(kManyGroupsCampaigns);
    many.groups.reserve(groupCount);
    many.keywords.reserve(static_cast<std::size_t>(groupCount * kManyGroupsKeywords));
    for (int c = 1; c <= kManyGroupsCampaigns; ++c) {
        char campaignName[64];
        std::snprintf(campaignName, sizeof campaignName, "대형몰 캠페인 %d", c);
        Campaign& cmp = addCampaign(many, campaignName, false);
        for (int g = 1; g <= kManyGroupsPerCampaign; ++g) {
            // Group numbers continue across campaigns: with 4 groups per campaign, campaign 2's
            // first group is (2 - 1) * 4 + 1 = 5.
            const int number = (c - 1) * kManyGroupsPerCampaign + g;
            char groupName[64];
            std::snprintf(groupName, sizeof groupName, "대형몰 그룹 %02d", number);
            Group& grp = addGroup(many, cmp, groupName, "https://www.shop-four.co.kr",
                                  "https://m.shop-four.co.kr", false);
            for (int k = 1; k <= kManyGroupsKeywords; ++k) {
                char text[64];
                std::snprintf(text, sizeof text, "대형몰g%02dk%02d", number, k);
                addKeyword(many, grp, text, false);
            }
        }
    }

    // Labels seeded after every account, so the ids, bids and dates above stay as they were: one holding
    // a paused keyword and a keyword of a paused campaign, and one without keywords.
    const std::string favC = addLabel(adv, "즐겨찾기 C", "#43A047");
    // Every advertiser keyword is matched by text, and any label it had is overwritten. 블라우스 is
    // the locked clothes keyword, and 수영복 belongs to the paused campaign.
    for (Keyword& k : adv.keywords)
        if (k.text == "블라우스" || k.text == "수영복") k.labelId = favC;
    addLabel(adv, "빈 라벨", "#8E24AA");

    // The last numbers 0, 0, 1, 2 match the customers_ slots of the advertiser account (for the
    // first two entries), kNaverCustomerId and kManyGroupsCustomerId.
    logins_ = {{kAdvertiserLoginId, kAdvertiserPassword, 0, 0},
               {kQuotedLoginId, kQuotedPassword, 0, 0},
               {kNaverLoginId, kNaverPassword, 1, 1},
               {kManyGroupsLoginId, kManyGroupsPassword, 0, 2}};

    // Built last, from the final vectors, mapping each keyword id to its customer index and
    // position; the positions hold only while the keyword vectors keep their order.
    keywordIndex_.clear();
    for (std::size_t c = 0; c < customers_.size(); ++c)
        for (std::size_t k = 0; k < customers_[c].keywords.size(); ++k)
            keywordIndex_[customers_[c].keywords[k].id] = {c, k};
}

}  // namespace velbrin::sandbox
