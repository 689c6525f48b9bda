#pragma once
// The ad centre's state and its JSON API: logins, tokens, the seeded accounts, bids and the market.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "sandbox/Http.h"

namespace velbrin::sandbox {

inline constexpr char kPreviewPath[] = "/api/ncc/impression-preview/power-link";
// What the preview answers while it demands a captcha.
Response CaptchaResponse();

class AdCentre {
  public:
    AdCentre(std::uint64_t seed, int tokenLifetimeSeconds);

    // The answer for an ad-centre path, or nullopt when the path is not one of its.
    std::optional<Response> route(const RecordedRequest& req);

    // The customer number a request's bearer token belongs to; nullopt without a valid token.
    std::optional<std::int64_t> bearerCustomerId(const RecordedRequest& req) const;

    // Knobs and views (see Server).
    void expireAllTokens(bool refreshTokensToo);
    void advanceClock(int seconds);
    std::string openBrowserSession(const std::string& loginId);
    // The member login form: a Naver-id login with its password opens a browser session; its id.
    std::optional<std::string> memberLogin(const std::string& loginId, const std::string& password);
    // Ends the browser session named by a Cookie header (the joint logout).
    void closeBrowserSession(const std::string& cookieHeader);
    std::optional<std::pair<std::string, std::string>> issueTokens(const std::string& loginId);
    std::vector<CampaignInfo> campaigns(std::int64_t customerId) const;
    std::vector<GroupInfo> groups(const std::string& campaignId) const;
    std::vector<KeywordInfo> keywords(const std::string& groupId) const;
    std::vector<LabelInfo> labels(std::int64_t customerId) const;
    std::optional<std::string> addLabel(const std::string& name, const std::vector<std::string>& keywordIds,
                                        std::int64_t customerId);
    bool removeLabel(const std::string& labelId);
    bool deleteKeyword(const std::string& keywordId);
    std::optional<KeywordInfo> keyword(const std::string& keywordId) const;
    bool setKeywordBid(const std::string& keywordId, int bidAmt);
    bool setKeywordLock(const std::string& keywordId, bool lock, const std::string& statusReason);
    std::int64_t balance(std::int64_t customerId) const;
    void setBalance(std::int64_t amount, std::int64_t customerId);
    std::int64_t chargeClicks(int clicksPerAd);
    void setCaptcha(bool on);
    void setResumeDelay(int seconds);
    void setBidEchoOverride(std::optional<int> amount);
    std::vector<int> competitorBids(const std::string& keyword, const std::string& alias,
                                    const std::string& region) const;
    void setCompetitorBids(const std::string& keyword, const std::string& alias, const std::string& region,
                           std::vector<int> bids);
    int ownRank(const std::string& keywordId, const std::string& alias, const std::string& region) const;
    void setMarketMotion(const MarketMotion& motion);
    std::optional<int> leastBidForRank(const std::string& keywordId, int rank, const std::string& alias,
                                       const std::string& region) const;
    std::optional<int> clickPrice(const std::string& keywordId, int bid, const std::string& alias,
                                  const std::string& region) const;

    struct Campaign {
        std::string id, name, status, statusReason, regTm, editTm;
        bool userLock = false;
        int dailyBudget = 0;
    };
    struct Group {
        std::string id, campaignId, name, pcChannelId, mobileChannelId, pcChannelKey, mobileChannelKey;
        std::string status, statusReason, regTm, editTm;
        int bidAmt = 70;
        bool userLock = false;
    };
    struct Keyword {
        std::string id, text, groupId, campaignId, labelId, inspectStatus, status, statusReason, regTm,
            editTm;
        int bidAmt = 70;
        int qiGrade = 4;
        bool userLock = false;
        std::chrono::steady_clock::time_point shownFrom{};  // not in the preview before this time
    };
    struct Label {
        std::string id, name, color, regTm, editTm;
    };
    struct Customer {
        std::int64_t id = 0;
        std::string name;
        std::int64_t balance = 0;
        std::vector<Campaign> campaigns;
        std::vector<Group> groups;
        std::vector<Keyword> keywords;
        std::vector<Label> labels;
    };
    struct Login {
        std::string id, password;
        int kind = 0;  // 0 advertiser account, 1 Naver id
        std::size_t customer = 0;
    };

  private:
    using Clock = std::chrono::steady_clock;
    struct Token {
        std::size_t customer;
        Clock::time_point expires;
    };
    struct Ad {
        std::string displayUrl, title, description;
        int bid = 0;
        bool own = false;
        const Keyword* keyword = nullptr;
    };

    // Seeded data (SeedData.cpp).
    void seedAccounts();
    std::string nextId(const char* prefix);
    std::string seededTime(bool zulu);

    // Sessions.
    Clock::time_point now() const;
    std::pair<std::string, std::string> newTokenPair(std::size_t customer);
    std::string randomText(std::size_t length);
    // The customer a bearer token belongs to, or the 401 answer.
    std::optional<std::size_t> bearerCustomer(const RecordedRequest& req, Response& refusal) const;

    // Routes.
    Response enigma(const RecordedRequest& req);
    Response extend(const RecordedRequest& req);
    Response login(const RecordedRequest& req);
    Response membership(std::size_t customer) const;
    Response managedCustomer(std::size_t customer) const;
    Response listCampaigns(const RecordedRequest& req, std::size_t customer) const;
    Response listGroups(const RecordedRequest& req, std::size_t customer) const;
    Response listKeywords(const RecordedRequest& req, std::size_t customer) const;
    Response listLabels(const RecordedRequest& req, std::size_t customer) const;
    Response putBids(const RecordedRequest& req, std::size_t customer);
    Response putLock(const RecordedRequest& req, std::size_t customer, const std::string& keywordId);
    Response preview(const RecordedRequest& req);

    // JSON forms, member names as the ad centre writes them.
    nlohmann::ordered_json campaignJson(const Customer& c, const Campaign& x) const;
    nlohmann::ordered_json groupJson(const Customer& c, const Group& x) const;
    nlohmann::ordered_json keywordJson(const Customer& c, const Keyword& x) const;

    // Market (Market.cpp).
    std::vector<int> competitorBidsLocked(const std::string& keyword, const std::string& alias,
                                          const std::string& region) const;
    // The ads in their order; the preview shows the first 15 (`all`: every one, for measuring).
    std::vector<Ad> previewAds(const std::string& keyword, const std::string& alias,
                               const std::string& region, bool all = false) const;
    // One step of the moving market for the keyword text, channel and region.
    void moveMarketLocked(const std::string& keyword, const std::string& alias, const std::string& region);

    Keyword* findKeyword(const std::string& id, std::size_t* customer = nullptr);
    const Keyword* findKeyword(const std::string& id, std::size_t* customer = nullptr) const;
    const Group* findGroup(const std::string& id, std::size_t* customer = nullptr) const;
    const Campaign* findCampaign(const std::string& id, std::size_t* customer = nullptr) const;
    std::optional<std::size_t> customerIndex(std::int64_t customerId) const;

    mutable std::mutex lock_;
    const std::uint64_t seed_;
    const int tokenLifetimeSeconds_;
    std::mt19937_64 rng_;
    std::uint64_t idCounter_ = 0;
    std::chrono::seconds clockOffset_{0};
    std::vector<Customer> customers_;
    std::vector<Login> logins_;
    std::unordered_map<std::string, Token> tokens_;
    std::unordered_map<std::string, std::size_t> refreshTokens_;
    std::unordered_map<std::string, std::size_t> browserSessions_;
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> keywordIndex_;  // customer, position
    std::map<std::string, std::vector<int>> competitorOverrides_;
    struct MovingMarket {
        std::vector<int> bids;  // highest first
        double lean = 0;        // the market's current common move per step
        std::uint64_t steps = 0;
    };
    MarketMotion motion_;
    std::map<std::string, MovingMarket> moving_;
    bool captcha_ = false;
    std::chrono::seconds resumeDelay_{kDefaultResumeDelaySeconds};
    std::optional<int> bidEchoOverride_;
};

}  // namespace velbrin::sandbox
