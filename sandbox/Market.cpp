// The ad market behind the impression preview: competitors per keyword, device and region, and the
// own ads placed where their bids put them.
#include <algorithm>
#include <cmath>

#include "sandbox/AdCentre.h"

namespace velbrin::sandbox {

using nlohmann::ordered_json;

namespace {

// The preview shows at most this many ads; rank queries and click prices also treat a place from
// here on as not shown.
constexpr std::size_t kShownAds = 15;

// Each output bit depends on every input bit, so neighbouring inputs such as h + 1 and h + 2 give
// unrelated draws.
std::uint64_t Mix(std::uint64_t x) {  // splitmix64
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::uint64_t Hash(const std::string& text) {  // FNV-1a
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    return h;
}

std::string MarketKey(const std::string& keyword, const std::string& alias, const std::string& region) {
    // Parts are joined with the 0x1f separator, so "ab"+"c" and "a"+"bc" make different keys. An
    // empty region becomes kDefaultRegion, so "" and the default share one market.
    return keyword + '\x1f' + alias + '\x1f' + (region.empty() ? std::string(kDefaultRegion) : region);
}

bool IsMobile(const std::string& alias) {
    // Any alias other than the mobile one counts as PC; preview has already refused unknown
    // aliases.
    return alias == kMobileChannelAlias;
}

// Second price: the next bid below plus 10 (60 + 10 for the last ad), never more than the ad's own bid.
template <class Ads>
int SecondPrice(const Ads& ads, std::size_t i) {
    // Assumes ads sorted highest bid first. Example bids [500, 300, 200]: the first pays min(500,
    // 310) = 310, and the last pays min(200, 70) = 70.
    const int below = i + 1 < ads.size() ? ads[i + 1].bid : 60;
    return std::min(ads[i].bid, below + 10);
}

}  // namespace

Response CaptchaResponse() {
    return JsonResponse(ordered_json{{"code", "CAPTCHA_REQUIRED"}, {"message", "need to check captcha"}});
}

// A moving market wins over an override, which wins over the seeded bids, so once a market has
// moved, setCompetitorBids is the only way back to fixed bids. Callers must hold lock_. Seeded
// bids are fixed by seed_ and key, 100 to 3090 in steps of 10.
std::vector<int> AdCentre::competitorBidsLocked(const std::string& keyword, const std::string& alias,
                                                const std::string& region) const {
    const std::string key = MarketKey(keyword, alias, region);
    if (const auto it = moving_.find(key); it != moving_.end()) return it->second.bids;
    if (const auto it = competitorOverrides_.find(key); it != competitorOverrides_.end()) return it->second;
    const std::uint64_t h = Mix(Hash(key) ^ Mix(seed_));
    const std::size_t count = 5 + h % 8;  // 5 .. 12 rivals
    std::vector<int> bids;
    for (std::size_t i = 0; i < count; ++i) bids.push_back(100 + static_cast<int>(Mix(h + i + 1) % 300) * 10);
    // Reverse iterators make the sort descending, highest first.
    std::sort(bids.rbegin(), bids.rend());
    return bids;
}

// Rivals come first in their bid order; each shown own ad is then inserted by bid. An own Ad's
// keyword points into its customer's keyword list, so results must be used before that list
// changes.
std::vector<AdCentre::Ad> AdCentre::previewAds(const std::string& keyword, const std::string& alias,
                                               const std::string& region, bool all) const {
    const bool mobile = IsMobile(alias);
    std::vector<Ad> ads;
    const std::vector<int> bids = competitorBidsLocked(keyword, alias, region);
    // Rival names depend only on the keyword text and seed, not on channel or region; the number
    // is 1000 to 9999.
    const std::uint64_t h = Mix(Hash(keyword) ^ seed_);
    for (std::size_t i = 0; i < bids.size(); ++i) {
        Ad ad;
        const std::string name =
            "rival" + std::to_string(i + 1) + "-" + std::to_string(Mix(h + i) % 9000 + 1000);
        ad.displayUrl = (mobile ? "m." : "www.") + name + ".com";
        ad.title = keyword + " 전문 " + std::to_string(i + 1) + "호점";
        ad.description = "오늘 주문하면 내일 도착, " + keyword + " 최저가 보장";
        ad.bid = bids[i];
        ads.push_back(ad);
    }
    // Own ads of every account that bids on this keyword text and can be shown.
    for (const Customer& c : customers_) {
        if (c.balance <= 0) continue;  // out of biz money: the account's ads stop
        for (const Keyword& k : c.keywords) {
            // shownFrom holds back a keyword that was just switched on again until the sandbox
            // clock passes it.
            if (k.text != keyword || k.userLock || now() < k.shownFrom) continue;
            const Group* g = findGroup(k.groupId);
            const Campaign* cmp = findCampaign(k.campaignId);
            // An unknown or locked group or campaign hides the keyword as well.
            if (!g || !cmp || g->userLock || cmp->userLock) continue;
            const std::string& channel = mobile ? g->mobileChannelKey : g->pcChannelKey;
            // A group without a channel key for this device shows nothing on it.
            if (channel.empty()) continue;
            Ad own;
            // The preview shows the site's address without its scheme, as the search page does.
            const auto scheme = channel.find("://");
            own.displayUrl = scheme == std::string::npos ? channel : channel.substr(scheme + 3);
            own.title = c.name + " - " + keyword;
            own.description = g->name;
            own.bid = k.bidAmt;
            own.own = true;
            own.keyword = &k;
            // A tie goes to the ad that was there first.
            const auto at =
                std::find_if(ads.begin(), ads.end(), [&](const Ad& a) { return a.bid < own.bid; });
            ads.insert(at, own);
        }
    }
    // all = true keeps ads past the shown limit for the bid and price estimates.
    if (!all && ads.size() > kShownAds) ads.resize(kShownAds);
    return ads;
}

Response AdCentre::preview(const RecordedRequest& req) {
    const auto keyword = QueryParam(req.query, "keyword");
    const auto alias = QueryParam(req.query, "channelAlias");
    std::string region = QueryParam(req.query, "regionalCode").value_or("");
    // Parameters are checked before the captcha, so a bad request gets 400 even while the captcha
    // is on.
    if (!keyword || keyword->empty()) return ErrorResponse(400, "INVALID_PARAMETER", "keyword is required");
    if (!alias || (*alias != kPcChannelAlias && *alias != kMobileChannelAlias))
        return ErrorResponse(400, "INVALID_PARAMETER", "Unknown channelAlias");
    if (captcha_) return CaptchaResponse();
    // Each valid preview moves its market one step before the list is built, so the answer already
    // shows the moved bids.
    if (motion_.on) moveMarketLocked(*keyword, *alias, region);
    ordered_json list = ordered_json::array();
    const std::vector<Ad> ads = previewAds(*keyword, *alias, region);
    for (std::size_t i = 0; i < ads.size(); ++i)
        list.push_back(ordered_json{{"rank", i + 1},
                                    {"title", ads[i].title},
                                    {"description", ads[i].description},
                                    {"display_url", ads[i].displayUrl},
                                    {"landing_url", "https://" + ads[i].displayUrl + "/"}});
    return JsonResponse(list);
}

std::vector<int> AdCentre::competitorBids(const std::string& keyword, const std::string& alias,
                                          const std::string& region) const {
    // Reads without stepping the market, unlike a preview.
    std::lock_guard guard(lock_);
    return competitorBidsLocked(keyword, alias, region);
}

void AdCentre::setCompetitorBids(const std::string& keyword, const std::string& alias,
                                 const std::string& region, std::vector<int> bids) {
    // Sorted before taking the lock; the erase lets the next step of a moving market start again
    // from these bids.
    std::sort(bids.rbegin(), bids.rend());
    std::lock_guard guard(lock_);
    const std::string key = MarketKey(keyword, alias, region);
    moving_.erase(key);  // a moving market starts again from these bids
    competitorOverrides_[key] = std::move(bids);
}

void AdCentre::setMarketMotion(const MarketMotion& motion) {
    std::lock_guard guard(lock_);
    // The markets already moved are kept, so switching motion off freezes them where they stand.
    motion_ = motion;
}

std::optional<MarketMotion> NamedMarket(const std::string& name, std::uint64_t seed) {
    // Every named market starts from the field defaults with motion on and the given seed;
    // "moving" changes nothing more.
    MarketMotion m{.on = true, .seed = seed};
    if (name == "moving") return m;
    if (name == "calm") {
        m.moveChance = 0.1, m.drift = 0.01, m.lean = 0.005, m.enterRate = 0.01, m.leaveRate = 0.01;
    } else if (name == "falling" || name == "rising") {
        m.drift = 0.01, m.lean = 0.005, m.enterRate = 0.02, m.leaveRate = 0.02;
        m.trend = name == "falling" ? -0.005 : 0.005;
    } else if (name == "bunched") {
        m.bunchGap = 100, m.drift = 0.01, m.lean = 0.01, m.enterRate = 0.02, m.leaveRate = 0.02;
    } else if (name == "churning") {
        m.enterRate = 0.1, m.leaveRate = 0.1;
    } else {
        return std::nullopt;
    }
    return m;
}

void AdCentre::moveMarketLocked(const std::string& keyword, const std::string& alias,
                                const std::string& region) {
    // Bids stay within 70 to 20000 won, and the number of rivals within 3 to 14.
    static constexpr int kLowest = 70, kHighest = 20000;
    constexpr std::size_t kFewest = 3, kMost = 14;
    const auto tens = [](double won) {
        // Rounds to the nearest 10 and then clamps: 1234.5 becomes 1230, and 50 becomes 70.
        return std::clamp(static_cast<int>(std::lround(won / 10.0)) * 10, kLowest, kHighest);
    };
    const std::string key = MarketKey(keyword, alias, region);
    auto it = moving_.find(key);
    if (it == moving_.end())
        it = moving_.emplace(key, MovingMarket{competitorBidsLocked(keyword, alias, region)}).first;
    MovingMarket& m = it->second;
    ++m.steps;
    // Each step draws from the seed, the market and the step's number alone: other markets' previews
    // do not change this one's course.
    std::mt19937_64 draw(Mix(Hash(key) ^ Mix(motion_.seed) ^ Mix(m.steps * 0x5851F42D4C957F2DULL)));
    std::uniform_real_distribution<double> sign(-1.0, 1.0), chance(0.0, 1.0);
    const double gap = motion_.bunchGap;
    // A gap of 50% to 200% of bunchGap; with 100 that is 50 to 200 won.
    const auto bunchStep = [&] { return gap * (0.5 + 1.5 * chance(draw)); };
    // Only on the first step: the middle bid stays and the others are rebuilt outward from it.
    // Bids above it rise one step each going up, and bids below fall one step each going down,
    // keeping the order highest first.
    if (m.steps == 1 && gap > 0 && !m.bids.empty()) {
        // Packed around the middle bid, highest first.
        const std::size_t middle = m.bids.size() / 2;
        for (std::size_t i = middle; i-- > 0;) m.bids[i] = tens(m.bids[i + 1] + bunchStep());
        for (std::size_t i = middle + 1; i < m.bids.size(); ++i)
            m.bids[i] = tens(m.bids[i - 1] - bunchStep());
    }
    // At a moveChance of 1.0 no draw is spent here; otherwise a miss skips lean, drift, leaving
    // and entering for this step.
    if (motion_.moveChance < 1.0 && chance(draw) >= motion_.moveChance)
        return;  // the moving market draws as ever
    // Lean keeps 70% of its last value plus a fresh share, then is clamped to ±lean, so a run of
    // steps tends one way.
    m.lean = 0.7 * m.lean + 0.3 * motion_.lean * sign(draw) * 3.0;
    m.lean = std::clamp(m.lean, -motion_.lean, motion_.lean);
    for (int& bid : m.bids)
        bid = tens(bid * (1.0 + m.lean + motion_.trend) * (1.0 + motion_.drift * sign(draw)));
    // Leaving needs more than 3 rivals, so at least 3 remain; the rival is picked at random, not
    // the lowest.
    if (m.bids.size() > kFewest && chance(draw) < motion_.leaveRate)
        m.bids.erase(m.bids.begin() + static_cast<std::ptrdiff_t>(draw() % m.bids.size()));
    if (m.bids.size() < kMost && chance(draw) < motion_.enterRate && !m.bids.empty()) {
        const double middle = m.bids[m.bids.size() / 2];
        // With a gap the newcomer lands within ±gap of a random rival; otherwise at 0.5 to 1.5
        // times the middle bid.
        const double entering =
            gap > 0 ? m.bids[draw() % m.bids.size()] + gap * sign(draw) : middle * (0.5 + chance(draw));
        m.bids.push_back(tens(entering));
    }
    // Drift can reorder rivals and the newcomer sits at the end, so the list is sorted highest
    // first again.
    std::sort(m.bids.rbegin(), m.bids.rend());
}

std::optional<int> AdCentre::leastBidForRank(const std::string& keywordId, int rank, const std::string& alias,
                                             const std::string& region) const {
    // The rank range is checked before taking the lock.
    if (rank < 1 || rank > static_cast<int>(kShownAds)) return std::nullopt;
    std::lock_guard guard(lock_);
    const Keyword* k = findKeyword(keywordId);
    if (!k) return std::nullopt;
    // Every other ad bidding as much or more stays in front: the least bid passes the rank-th of them.
    std::vector<int> others;
    for (const Ad& ad : previewAds(k->text, alias, region, true))
        if (ad.keyword != k) others.push_back(ad.bid);
    // Fewer other ads than the rank means the floor bid already reaches it.
    if (others.size() < static_cast<std::size_t>(rank)) return 70;
    // One step of 10 above the rank-th other bid, since ties lose. Example: others [500, 300,
    // 300], rank 2 gives 310, and a bid of 305 there also gives 310.
    return std::max(70, (others[static_cast<std::size_t>(rank - 1)] / 10 + 1) * 10);
}

int AdCentre::ownRank(const std::string& keywordId, const std::string& alias,
                      const std::string& region) const {
    std::lock_guard guard(lock_);
    const Keyword* k = findKeyword(keywordId);
    // An unknown keyword reads 0, the same as an ad not shown.
    if (!k) return 0;
    const std::vector<Ad> ads = previewAds(k->text, alias, region);
    for (std::size_t i = 0; i < ads.size(); ++i)
        if (ads[i].keyword == k) return static_cast<int>(i) + 1;
    return 0;
}

std::optional<int> AdCentre::clickPrice(const std::string& keywordId, int bid, const std::string& alias,
                                        const std::string& region) const {
    std::lock_guard guard(lock_);
    const Keyword* k = findKeyword(keywordId);
    if (!k) return std::nullopt;
    // The ads as they would stand with the own ad at this bid: after every other bidding as much or more.
    std::vector<Ad> ads;
    for (const Ad& ad : previewAds(k->text, alias, region, true))
        if (ad.keyword != k) ads.push_back(ad);
    Ad own;
    own.bid = bid;
    own.keyword = k;
    const auto at = std::find_if(ads.begin(), ads.end(), [&](const Ad& a) { return a.bid < own.bid; });
    // The place is taken before the insert; at 15 or beyond the ad would not be shown.
    const auto place = static_cast<std::size_t>(at - ads.begin());
    if (place >= kShownAds) return std::nullopt;
    ads.insert(at, own);
    ads.resize(std::min(ads.size(), kShownAds));
    // Example: others [500, 300] and a bid of 400 give place 1 and a price of min(400, 310) = 310;
    // a last place with a bid of 200 costs 70.
    return SecondPrice(ads, place);
}

std::int64_t AdCentre::chargeClicks(int clicksPerAd) {
    std::lock_guard guard(lock_);
    std::int64_t total = 0;
    for (Customer& c : customers_) {
        for (const Keyword& k : c.keywords) {
            const std::vector<Ad> ads = previewAds(k.text, kPcChannelAlias, "");
            for (std::size_t i = 0; i < ads.size(); ++i) {
                if (ads[i].keyword != &k) continue;
                // A charge never takes the balance below zero. Later keywords preview with the
                // lowered balance, so an account that reaches 0 shows, and pays, nothing more in
                // this call.
                const std::int64_t cost =
                    std::min<std::int64_t>(c.balance, SecondPrice(ads, i) * clicksPerAd);
                c.balance -= cost;
                total += cost;
            }
        }
    }
    return total;
}

}  // namespace velbrin::sandbox
