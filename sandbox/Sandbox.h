#pragma once
// The sandbox ad centre: a small HTTP/HTTPS server on loopback that plays every outside service the
// program talks to. Tests start it in-process; velbrin-sandbox runs it alone. It shares no code with
// the program's engine: it is the other side of the wire.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velbrin::sandbox {

// Seeded logins. Sandbox data only: no real account has them.
inline constexpr char kAdvertiserLoginId[] = "sbx-advertiser";  // advertiser-account login (mode 0)
inline constexpr char kAdvertiserPassword[] = "sbx-pass-1234";
inline constexpr char kNaverLoginId[] = "sbxnaverid";  // Naver-id login (mode 1)
inline constexpr char kNaverPassword[] = "sbx-naver-5678";
inline constexpr char kQuotedLoginId[] = "sbx-quoted";    // a second login of the advertiser,
inline constexpr char kQuotedPassword[] = "q\"uo\\te 1";  // its password has a double quote and a backslash
// An advertiser account with many groups (4 campaigns of 5 groups, 50 keywords each), for sweeps.
inline constexpr char kManyGroupsLoginId[] = "sbx-manygroups";
inline constexpr char kManyGroupsPassword[] = "sbx-many-4321";
inline constexpr int kManyGroupsCampaigns = 4;
inline constexpr int kManyGroupsPerCampaign = 5;
inline constexpr int kManyGroupsKeywords = 50;
inline constexpr std::int64_t kAdvertiserCustomerId = 1234567;
inline constexpr std::int64_t kManyGroupsCustomerId = 3456789;
inline constexpr std::int64_t kNaverCustomerId = 2345678;
inline constexpr char kSessionCookieName[] = "NSI";  // the browser-session cookie the enigma request needs
// Preview channel aliases and the default region code.
inline constexpr char kPcChannelAlias[] = "naver.search.pc.pl";
inline constexpr char kMobileChannelAlias[] = "mnaver.tab.m.all";
inline constexpr char kDefaultRegion[] = "09680101";
// Seconds on the sandbox clock before a keyword switched on again shows in the preview.
inline constexpr int kDefaultResumeDelaySeconds = 20;
// What /test/utf8, /test/no-charset and /test/euc-kr answer (the last in EUC-KR bytes).
inline constexpr char kKoreanTestText[] = "한글 응답: 네이버 검색광고 샌드박스입니다.";

struct RecordedRequest {
    std::string method;  // "GET", "PUT", ...
    std::string target;  // as on the request line: path and query, undecoded
    std::string path;    // target before '?'
    std::string query;   // target after '?', undecoded ("" when none)
    std::vector<std::pair<std::string, std::string>>
        headers;       // in the order received, values untrimmed of inner text
    std::string body;  // raw bytes
    bool tls = false;
    std::uint64_t connection = 0;  // the connection it came on, numbered from 1 in the order accepted
    // When the server took it and when its answer was made (steady clock), and the answer's status:
    // 0 while it is unanswered and for a connection dropped without an answer. A 429 of the call limit
    // never reached the ad centre.
    std::chrono::steady_clock::time_point received{}, answered{};
    int status = 0;
    std::uint64_t sequence = 0;  // the order in which the server took it, from 1
    // First header with this name (case-insensitive).
    std::optional<std::string> header(const std::string& name) const;
    // Raw header lines as received ("Name: value"), in order.
    std::vector<std::string> headerLines() const;
};

// Faults applied to requests whose target (path and query, as sent) starts with pathPrefix ("" = every
// request), for `count` requests (-1 = until cleared). A path alone matches every query on it; a path with
// its query matches one request, such as one label's keywords.
struct Faults {
    std::string pathPrefix;
    int count = -1;
    int latencyMs = 0;            // delay before answering
    int status = 0;               // answer this status instead (0 = no status fault)
    std::string reason;           // its reason phrase ("" = the standard one)
    bool malformedBody = false;   // answer 200 with a body that is not JSON
    bool dropConnection = false;  // close the connection without answering
    std::string body;             // answer 200 with exactly this body instead ("" = off)
    bool jsonNotArray = false;    // a JSON array answer comes wrapped in an object {"data": [...]}
    std::string dropMember;       // this member is removed from every object of a JSON answer
};

// Faults drawn at random, from a seed, for requests whose target starts with pathPrefix: each request is
// answered with an error status with probability errorRate, else dropped with dropRate, else (a preview
// request) answered with the captcha demand with captchaRate. Counted faults (Faults) are applied first.
struct FaultRates {
    std::string pathPrefix;
    std::uint64_t seed = 1;
    double errorRate = 0;
    std::vector<int> statuses = {500, 502, 503};  // the error statuses, chosen in turn at random
    double dropRate = 0;
    double captchaRate = 0;
};
// How many requests the random faults have hit since they were set.
struct FaultsSeen {
    std::uint64_t requests = 0;  // requests the rates were drawn for
    std::uint64_t errors = 0, drops = 0, captchas = 0;
};

// What the ad centre holds, as tests see it.
struct CampaignInfo {
    std::string id, name, status;
    bool userLock = false;
};
struct GroupInfo {
    std::string id, campaignId, name, pcChannelKey, mobileChannelKey, status;
    bool userLock = false;
};
struct KeywordInfo {
    std::string id, keyword, groupId, campaignId, labelId, status;
    int bidAmt = 0;
    bool userLock = false;
};
struct LabelInfo {
    std::string id, name;
};

// The vendor's current release: what the version service announces and the download serves.
struct Release {
    std::string version = "24.1.0";
    std::string fileName = "Velbrin5";  // the answer's third field: the name the launcher saves it under
    std::string program = "#!/bin/sh\necho Velbrin5 sandbox build\n";
    // PEM Ed25519 private key the vendor signs the program with; "" = no signature is published (404).
    std::string signingKey;
    std::optional<std::string> answer;  // the version answer exactly, instead of the one built from the above
    bool badSignature = false;          // the published signature is not over the program's bytes
    bool bytesOnlySignature = false;    // signed the old way: over the program's bytes alone
    bool truncated = false;             // half the body sent, all announced, then the connection closes
    bool withoutLength = false;         // no Content-Length: the body ends when the connection closes
    int paceMs = 0;                     // pause after each piece of the body
    std::size_t paceBytes = 16 * 1024;  // the size of a piece (1 with paceMs 1000: a byte a second)
    // The signed version statement, published at the version address + ".sig" when an expiry is set
    // (ISO 8601 UTC, "2027-01-01T00:00:00Z"): this release's version and file name (or statementVersion),
    // the expiry, and the vendor's signature over them.
    std::string statementExpires;
    std::string statementVersion;  // "" = the release's version
};
// The version answer's address (the sandbox's VendorVersionInfoUrl path) and its signed statement's.
inline constexpr char kVersionAnswerPath[] = "/vendor/version";
inline constexpr char kVersionStatementPath[] = "/vendor/version.sig";
// The download address of the release program and of its signature, under the sandbox's base URL.
inline constexpr char kReleaseDownloadPath[] = "/vendor/download/Velbrin5";
inline constexpr char kReleaseSignaturePath[] = "/vendor/download/Velbrin5.sig";

// The raw 64-byte Ed25519 signature of `bytes` under a PEM private key; throws std::runtime_error.
std::string SignEd25519(const std::string& privateKeyPem, const std::string& bytes);
// What the vendor signs for a release: "Velbrin5 release\nversion: V\nfile: NAME\nsha256: HEX\n", HEX
// the lower-case SHA-256 of the program's bytes.
std::string ReleaseStatement(const std::string& version, const std::string& fileName,
                             const std::string& bytes);

// The vendor's signed version statement: "Velbrin5 version answer\nversion: V\nfile: NAME\nexpires: E\n"
// followed by "signature: " and the Base64 of its Ed25519 signature over those four lines, and "\n".
std::string VersionStatement(const std::string& privateKeyPem, const std::string& version,
                             const std::string& fileName, const std::string& expires);

// Where the program's alert webhook posts in the sandbox (its WebhookUrl is the base URL and this path).
inline constexpr char kWebhookPath[] = "/hooks/alerts";

// A market that moves, for measuring bidders: every preview of a keyword text (per channel and region)
// is one step, in which the whole market leans up or down, each rival's bid drifts on its own, and a
// rival may leave or a new one enter. The same seed and the same previews give the same market.
struct MarketMotion {
    bool on = false;
    std::uint64_t seed = 1;
    double drift = 0.03;      // each rival's own move per step, at most this share of its bid
    double lean = 0.02;       // the market's common move per step, at most this share (it persists a while)
    double enterRate = 0.04;  // the chance per step that a rival enters (up to 14 rivals)
    double leaveRate = 0.04;  // the chance per step that a rival leaves (at least 3 stay)
    double moveChance = 1.0;  // the chance per step that the bids move at all
    double trend = 0;         // a steady common move per step on top of the lean (below 0: falling)
    int bunchGap = 0;         // won; above 0 the market's first step packs the rivals around their middle
                              // bid, neighbours half to twice this apart, and rivals enter among them
};

// The markets the estimator benchmark and the tests bid on, each with its seed: "moving" (the fields'
// defaults), "calm", "falling", "rising", "bunched" and "churning" (sandbox/README.md says what each
// models); nullopt for another name.
std::optional<MarketMotion> NamedMarket(const std::string& name, std::uint64_t seed);
inline constexpr const char* kMarketNames[] = {"moving", "calm", "falling", "rising", "bunched", "churning"};

struct Options {
    std::uint16_t port = 0;  // 0 = pick a free port
    std::uint64_t seed = 1;  // the seeded account and market are deterministic from it
    std::string certFile;    // PEM server certificate; with keyFile, the server speaks HTTPS
    std::string keyFile;
    int tokenLifetimeSeconds = 3600;
    // A simulated network round trip: the connection's set-up, each TLS handshake flight and each answer
    // wait this long (0 = loopback speed). Fault latency comes on top.
    int rttMs = 0;
    // The server's own time for a preview and a bid update (a keywords PUT): the answer waits this long
    // on top of the round trip, as the real ad centre takes time to build a preview (0 = at once).
    int serverMs = 0;
    // Calls per second each customer may make (0 = no limit); see Server::setRequestLimit.
    int requestsPerSecond = 0;
};

// The most keywords one bid update (PUT of the keywords list) may carry; more is refused as a whole.
inline constexpr int kMaxKeywordsPerUpdate = 100;

// The body the ad centre answers a call over its limit with (status 429).
inline constexpr char kTooManyRequestsMessage[] =
    "Cannot handle the request. Too many requests already exist.";

// What the per-customer limit has seen since it was set.
struct LimitSeen {
    std::uint64_t accepted = 0;  // calls of a customer let through
    std::uint64_t refused = 0;   // calls answered 429
};

class Server {
  public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start();  // binds 127.0.0.1; false when it cannot listen
    void stop();
    std::uint16_t port() const;
    std::string baseUrl() const;  // "http://127.0.0.1:PORT" or "https://localhost:PORT"

    std::vector<RecordedRequest> requests() const;
    void clearRequests();
    // The simulated round trip (Options::rttMs), from now on, also on the connections already open.
    void setRoundTrip(int ms);
    // The server time of previews and bid updates (Options::serverMs), from now on.
    void setServerTime(int ms);
    // Connections accepted since start; a client that keeps its connection makes one for many requests.
    std::uint64_t connectionsAccepted() const;
    void setFaults(const Faults& faults);  // replaces the active faults
    void clearFaults();
    void setFaultRates(const FaultRates& rates);  // replaces the rates and restarts their count
    void clearFaultRates();
    FaultsSeen faultsSeen() const;
    // The platform's limit: a customer's call (an ad-centre API call with its bearer token) that finds
    // `perSecond` calls of the same customer let through in the last second is answered 429 with the
    // platform's body, before any fault or answer; refused calls do not count. 0 lifts the limit.
    // retryAfterSeconds > 0 adds a Retry-After header to the refusal. The count starts again.
    void setRequestLimit(int perSecond, int retryAfterSeconds = 0);
    LimitSeen limitSeen() const;

    // The alert webhook's receiver: the bodies of the posts it took, in order, and a refusal of the next
    // `count` posts (-1: every post until told otherwise, 0: none) with an error status.
    std::vector<std::string> webhooks() const;
    void refuseWebhooks(int count, int status = 503);

    // The vendor's release (the version answer, the program file and its signature).
    void setRelease(Release release);
    Release release() const;

    // Sessions. Access tokens expire tokenLifetimeSeconds after they were issued, on a clock that
    // advanceClock moves forward.
    void expireAllTokens(bool refreshTokensToo = false);
    void advanceClock(int seconds);
    // The browser-session cookie ("NSI=...") the login pages set for a seeded login; "" when unknown.
    std::string openBrowserSession(const std::string& loginId);
    // A token pair for a seeded login, as the login answer gives it; nullopt when unknown.
    std::optional<std::pair<std::string, std::string>> issueTokens(const std::string& loginId);

    // The seeded account (the advertiser by default).
    std::vector<CampaignInfo> campaigns(std::int64_t customerId = kAdvertiserCustomerId) const;
    std::vector<GroupInfo> groups(const std::string& campaignId) const;
    // The account's group of that name (names are UTF-8), in any campaign; nullopt when there is none.
    std::optional<GroupInfo> groupNamed(const std::string& name,
                                        std::int64_t customerId = kAdvertiserCustomerId) const;
    std::vector<KeywordInfo> keywords(const std::string& groupId) const;
    // The group's keywords by their text.
    std::map<std::string, KeywordInfo> keywordsByText(const std::string& groupId) const;
    std::vector<LabelInfo> labels(std::int64_t customerId = kAdvertiserCustomerId) const;
    // A new label, last in the list, holding these keywords of the customer (a keyword has one label: it
    // leaves the one it had). Its id; nullopt for an unknown customer or keyword.
    std::optional<std::string> addLabel(const std::string& name,
                                        const std::vector<std::string>& keywordIds = {},
                                        std::int64_t customerId = kAdvertiserCustomerId);
    // Removes the label; its keywords are left without one. False when there is no such label.
    bool removeLabel(const std::string& labelId);
    std::optional<KeywordInfo> keyword(const std::string& keywordId) const;
    // The advertiser deletes the keyword in the ad centre's pages: it is gone from every answer (404).
    bool deleteKeyword(const std::string& keywordId);
    std::optional<int> keywordBid(const std::string& keywordId) const;
    bool setKeywordBid(const std::string& keywordId, int bidAmt);
    // The user pauses (or resumes) a keyword on the ad centre's own site. The answers then report the
    // status reason given (a paused keyword of a paused group reads "GROUP_PAUSED", one over its budget
    // "CAMPAIGN_LIMITED_BY_BUDGET"); "" gives the keyword's own.
    bool setKeywordLock(const std::string& keywordId, bool lock, const std::string& statusReason = "");

    // The market.
    std::int64_t balance(std::int64_t customerId = kAdvertiserCustomerId) const;
    void setBalance(std::int64_t amount, std::int64_t customerId = kAdvertiserCustomerId);
    // Charges `clicksPerAd` clicks to every own ad the preview shows (PC, default region), at the
    // price of the next bid below it plus 10 (never above its own bid); returns the total charged.
    std::int64_t chargeClicks(int clicksPerAd = 1);
    void setCaptcha(bool on);  // the preview demands a captcha while on
    // A keyword switched on again shows in the preview this many seconds later on the sandbox clock.
    void setResumeDelay(int seconds);
    void setBidEchoOverride(std::optional<int> amount);  // bid updates are refused, answering this amount
    // Competitor bids for a keyword text, channel alias and region ("" = default), highest first.
    std::vector<int> competitorBids(const std::string& keyword, const std::string& channelAlias,
                                    const std::string& region = "") const;
    void setCompetitorBids(const std::string& keyword, const std::string& channelAlias,
                           const std::string& region, std::vector<int> bids);
    // 1-based position of the keyword's own ad in the preview, 0 when it is not shown.
    int ownRank(const std::string& keywordId, const std::string& channelAlias,
                const std::string& region = "") const;
    // Switches the moving market on (or off: the markets stand where they are).
    void setMarketMotion(const MarketMotion& motion);
    // The least bid (in steps of 10 won, at least 70) that would put the keyword's own ad at `rank` or
    // better in the preview now, every other ad bidding what it bids; nullopt for an unknown keyword or a
    // rank outside 1..15. Asking does not move the market.
    std::optional<int> leastBidForRank(const std::string& keywordId, int rank,
                                       const std::string& channelAlias, const std::string& region = "") const;
    // What a click on the keyword's own ad would cost now were it bidding `bid`, as chargeClicks prices
    // it (a second price: the next bid below plus 10, never above the ad's own bid); nullopt when the ad
    // would not be shown or the keyword is unknown. Asking does not move the market.
    std::optional<int> clickPrice(const std::string& keywordId, int bid, const std::string& channelAlias,
                                  const std::string& region = "") const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// A certificate authority made at test time, with a server certificate for "localhost" and 127.0.0.1.
struct TestCertificates {
    std::string dir;       // temporary folder holding the files below
    std::string caFile;    // the CA certificate (PEM) clients trust
    std::string certFile;  // server certificate signed by the CA
    std::string keyFile;   // its private key
};
// Makes a fresh CA and server certificate in a new temporary folder; throws std::runtime_error on failure.
// The caller removes `dir` when done (std::filesystem::remove_all).
TestCertificates MakeTestCertificates();

}  // namespace velbrin::sandbox
