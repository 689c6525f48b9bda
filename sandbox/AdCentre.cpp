#include "sandbox/AdCentre.h"

#include <strings.h>

#include "sandbox/KeywordLock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace velbrin::sandbox {

using nlohmann::ordered_json;

namespace {

// True when s begins with prefix; a shorter s compares unequal, and an empty prefix always
// matches.
bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The value of one cookie in a Cookie header ("a=1; NSI=xyz"), or "".
std::string CookieValue(const std::string& header, const std::string& name) {
    // Walks the ';'-separated parts, drops leading spaces and returns the text after the first
    // "name=" match. For example "a=1; NSI=xyz" with name "NSI" gives "a=1", then "NSI=xyz", and
    // returns "xyz". A part made only of spaces is cleared by erase(0, npos). An absent cookie and
    // an empty value both give "", and callers treat "" as no session.
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find(';', pos);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        part.erase(0, part.find_first_not_of(' '));
        if (StartsWith(part, name + "=")) return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

// With milliseconds: two changes of one keyword within a second still tell which came last.
std::string UtcNowText() {
    // Whole seconds come from to_time_t and the milliseconds from the epoch count mod 1000, so the
    // result has the form YYYY-MM-DDTHH:MM:SS.mmmZ. It reads the real system clock, not now(), so
    // advanceClock does not shift edit times.
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
    return out;
}

// The code tells callers whether to log in again (LOGIN_NEEDED) or only renew a token
// (JWT_TOKEN_EXPIRED).
Response Unauthorized(const char* code) {
    return ErrorResponse(401, code, "The request is unauthorized");
}

Response MethodNotAllowed() {
    return ErrorResponse(405, "METHOD_NOT_ALLOWED", "Method Not Allowed");
}

// A bid given as a JSON number or as a string of digits.
std::optional<long long> BidValue(const ordered_json& v) {
    // JSON integers pass as they are, negatives included, and putBids checks the range later. A
    // fraction such as 100.0 is not an integer and is refused. A string must be one to twelve
    // digits, so stoll cannot overflow, and "-5", "7.5" and "" are refused.
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return std::stoll(s);
    }
    return std::nullopt;
}

}  // namespace

// rng_ is seeded from seed, so the same seed and the same order of calls give the same tokens and
// session ids.
AdCentre::AdCentre(std::uint64_t seed, int tokenLifetimeSeconds)
    : seed_(seed), tokenLifetimeSeconds_(tokenLifetimeSeconds), rng_(seed) {
    seedAccounts();
}

// ---- sessions ----

AdCentre::Clock::time_point AdCentre::now() const {
    // Token expiry and a keyword's shownFrom are measured on this shifted clock, which lets tests
    // jump ahead without waiting.
    return Clock::now() + clockOffset_;
}

std::string AdCentre::randomText(std::size_t length) {
    // Holds exactly 64 characters, so rng_() % 64 picks from all of them; each character advances
    // rng_.
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) out += kChars[rng_() % 64];
    return out;
}

// The caller must hold lock_. The access token expires tokenLifetimeSeconds_ after now(). The
// refresh token has no expiry and leaves refreshTokens_ only through expireAllTokens(true). Tokens
// issued earlier stay valid alongside the new pair.
std::pair<std::string, std::string> AdCentre::newTokenPair(std::size_t customer) {
    std::string token = "sbx." + randomText(48);
    std::string refresh = "sbxr." + randomText(40);
    tokens_[token] = {customer, now() + std::chrono::seconds(tokenLifetimeSeconds_)};
    refreshTokens_[refresh] = customer;
    return {token, refresh};
}

// With false only access tokens go, so clients can still renew through /auth/local/extend or
// /auth/enigma. With true, refresh tokens and browser sessions go as well, and only a fresh login
// works.
void AdCentre::expireAllTokens(bool refreshTokensToo) {
    std::lock_guard guard(lock_);
    tokens_.clear();
    if (refreshTokensToo) {
        refreshTokens_.clear();
        browserSessions_.clear();
    }
}

// The offset adds up across calls, and negative seconds move the clock back.
void AdCentre::advanceClock(int seconds) {
    std::lock_guard guard(lock_);
    clockOffset_ += std::chrono::seconds(seconds);
}

// Matches a login of any kind and returns the text "cookie-name=sid", ready for a Cookie header,
// or "" when no login has that id.
std::string AdCentre::openBrowserSession(const std::string& loginId) {
    std::lock_guard guard(lock_);
    for (const Login& l : logins_) {
        if (l.id != loginId) continue;
        const std::string sid = randomText(32);
        browserSessions_[sid] = l.customer;
        return std::string(kSessionCookieName) + "=" + sid;
    }
    return {};
}

// Only logins of kind 1 are accepted here. The result is the bare session id, without the cookie
// name that openBrowserSession adds.
std::optional<std::string> AdCentre::memberLogin(const std::string& loginId, const std::string& password) {
    std::lock_guard guard(lock_);
    for (const Login& l : logins_) {
        if (l.kind != 1 || l.id != loginId || l.password != password) continue;
        const std::string sid = randomText(32);
        browserSessions_[sid] = l.customer;
        return sid;
    }
    return std::nullopt;
}

// Takes the whole Cookie header. An absent or empty session cookie changes nothing.
void AdCentre::closeBrowserSession(const std::string& cookieHeader) {
    std::lock_guard guard(lock_);
    const std::string sid = CookieValue(cookieHeader, kSessionCookieName);
    if (!sid.empty()) browserSessions_.erase(sid);
}

std::optional<std::pair<std::string, std::string>> AdCentre::issueTokens(const std::string& loginId) {
    std::lock_guard guard(lock_);
    for (const Login& l : logins_)
        if (l.id == loginId) return newTokenPair(l.customer);
    return std::nullopt;
}

// The caller must hold lock_. "Bearer " is matched without regard to case, and the size check of
// at least 8 leaves a token of one character or more. An unknown token gives LOGIN_NEEDED. A known
// token at or past its expiry gives JWT_TOKEN_EXPIRED, and the token stays in tokens_, so it keeps
// giving that code.
std::optional<std::size_t> AdCentre::bearerCustomer(const RecordedRequest& req, Response& refusal) const {
    const auto auth = req.header("Authorization");
    if (!auth || auth->size() < 8 || strncasecmp(auth->c_str(), "Bearer ", 7) != 0) {
        refusal = Unauthorized("LOGIN_NEEDED");
        return std::nullopt;
    }
    const auto it = tokens_.find(auth->substr(7));
    if (it == tokens_.end()) {
        refusal = Unauthorized("LOGIN_NEEDED");
        return std::nullopt;
    }
    if (now() >= it->second.expires) {
        refusal = Unauthorized("JWT_TOKEN_EXPIRED");
        return std::nullopt;
    }
    return it->second.customer;
}

// Gives the customer's API id, not its index in customers_. Why a token was refused is dropped.
std::optional<std::int64_t> AdCentre::bearerCustomerId(const RecordedRequest& req) const {
    std::lock_guard guard(lock_);
    Response refusal;
    const auto customer = bearerCustomer(req, refusal);
    if (!customer) return std::nullopt;
    return customers_[*customer].id;
}

// ---- routing ----

std::optional<Response> AdCentre::route(const RecordedRequest& req) {
    const std::string& p = req.path;
    const bool get = req.method == "GET";
    // Held for the whole request, so the handlers called below touch shared state only under this
    // lock.
    std::lock_guard guard(lock_);

    if (p == "/auth/enigma") return get ? enigma(req) : MethodNotAllowed();
    if (p == "/auth/local/extend") return req.method == "PUT" ? extend(req) : MethodNotAllowed();
    if (p == "/auth/login") return req.method == "POST" ? login(req) : MethodNotAllowed();

    // Paths outside /api/ that are not auth paths are left to the caller, which can try other
    // handlers.
    const bool api = StartsWith(p, "/api/");
    if (!api) return std::nullopt;

    Response refusal;
    // The token is checked before the method, so a wrong method on an /api/ path without a valid
    // token answers 401, not 405.
    const auto customer = bearerCustomer(req, refusal);
    if (!customer) return refusal;

    if (p == "/api/membership") return get ? membership(*customer) : MethodNotAllowed();
    if (p == "/api/managed-customers/me") return get ? managedCustomer(*customer) : MethodNotAllowed();
    if (p == kPreviewPath) return get ? preview(req) : MethodNotAllowed();
    // The list path and the path of one campaign both go to listCampaigns, which tells them apart
    // by an exact comparison of the path.
    if (p == "/api/ncc/campaigns" || StartsWith(p, "/api/ncc/campaigns/")) {
        if (!get) return MethodNotAllowed();
        return listCampaigns(req, *customer);
    }
    if (p == "/api/ncc/adgroups" || StartsWith(p, "/api/ncc/adgroups/")) {
        if (!get) return MethodNotAllowed();
        return listGroups(req, *customer);
    }
    if (p == "/api/ncc/labels") return get ? listLabels(req, *customer) : MethodNotAllowed();
    if (p == "/api/ncc/keywords") {
        if (get) return listKeywords(req, *customer);
        if (req.method == "PUT") return putBids(req, *customer);
        return MethodNotAllowed();
    }
    if (StartsWith(p, "/api/ncc/keywords/")) {
        // On this path PUT changes the lock, and GET returns one keyword. A keyword owned by
        // another customer answers 404 like an unknown one.
        const std::string id = PercentDecode(p.substr(std::string("/api/ncc/keywords/").size()), false);
        if (req.method == "PUT") return putLock(req, *customer, id);
        if (get) {
            std::size_t owner = 0;
            const Keyword* k = findKeyword(id, &owner);
            if (!k || owner != *customer) return ErrorResponse(404, "NOT_FOUND", "No such keyword");
            return JsonResponse(keywordJson(customers_[owner], *k));
        }
        return MethodNotAllowed();
    }
    return ErrorResponse(404, "NOT_FOUND", "No such resource");
}

Response AdCentre::enigma(const RecordedRequest& req) {
    // Trades the browser session cookie for a new token pair and leaves the session open, so later
    // calls can trade it again. An empty session id is refused even before the map is consulted.
    const auto cookie = req.header("Cookie");
    const std::string sid = cookie ? CookieValue(*cookie, kSessionCookieName) : std::string();
    const auto it = browserSessions_.find(sid);
    if (sid.empty() || it == browserSessions_.end()) return Unauthorized("LOGIN_NEEDED");
    const auto [token, refresh] = newTokenPair(it->second);
    return JsonResponse(ordered_json{{"token", token}, {"refreshToken", refresh}});
}

Response AdCentre::extend(const RecordedRequest& req) {
    // The refresh token comes from the query, not the body. An absent or unknown one answers
    // JWT_TOKEN_EXPIRED. The token handed in stays valid after use.
    const auto refresh = QueryParam(req.query, "refreshToken");
    const auto it = refresh ? refreshTokens_.find(*refresh) : refreshTokens_.end();
    if (it == refreshTokens_.end()) return Unauthorized("JWT_TOKEN_EXPIRED");
    const auto [token, newRefresh] = newTokenPair(it->second);
    return JsonResponse(ordered_json{{"token", token}, {"refreshToken", newRefresh}});
}

Response AdCentre::login(const RecordedRequest& req) {
    // Parsing without exceptions turns malformed JSON into a discarded value, which fails
    // is_object and gets the 400 answer.
    const ordered_json body = ordered_json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.contains("loginId") || !body.contains("loginPwd") ||
        !body["loginId"].is_string() || !body["loginPwd"].is_string())
        return ErrorResponse(400, "INVALID_PARAMETER", "loginId and loginPwd are required");
    const std::string id = body["loginId"].get<std::string>();
    const std::string pwd = body["loginPwd"].get<std::string>();
    for (const Login& l : logins_) {
        // Only logins of kind 0 count. A match also opens a browser session and sets its cookie,
        // so /auth/enigma works afterwards without another password check. A failed check answers
        // 401 LOGIN_FAILED.
        if (l.kind != 0 || l.id != id || l.password != pwd) continue;
        const auto [token, refresh] = newTokenPair(l.customer);
        Response r = JsonResponse(ordered_json{{"token", token}, {"refreshToken", refresh}});
        const std::string sid = randomText(32);
        browserSessions_[sid] = l.customer;
        r.headers.emplace_back("Set-Cookie",
                               std::string(kSessionCookieName) + "=" + sid + "; Path=/; HttpOnly");
        return r;
    }
    return ErrorResponse(401, "LOGIN_FAILED", "아이디 또는 비밀번호가 일치하지 않습니다.");
}

// loginId is that of the first login tied to this customer, or "" if there is none.
Response AdCentre::membership(std::size_t customer) const {
    const Customer& c = customers_[customer];
    std::string loginId;
    for (const Login& l : logins_)
        if (l.customer == customer) {
            loginId = l.id;
            break;
        }
    return JsonResponse(ordered_json{
        {"customerId", c.id}, {"loginId", loginId}, {"name", c.name}, {"memberType", "ADVERTISER"}});
}

// The customer's balance is reported as the refundable amount; the non-refundable amount is always
// 0.
Response AdCentre::managedCustomer(std::size_t customer) const {
    const Customer& c = customers_[customer];
    return JsonResponse(ordered_json{
        {"customerId", c.id},
        {"name", c.name},
        {"role", "ADMIN"},
        {"account",
         ordered_json{{"customerId", c.id}, {"refundableAmt", c.balance}, {"nonRefundableAmt", 0}}}});
}

// ---- JSON forms ----

ordered_json AdCentre::campaignJson(const Customer& c, const Campaign& x) const {
    // useDailyBudget follows dailyBudget: 0 gives false and 5000 gives true. The other fields are
    // fixed values.
    return ordered_json{{"nccCampaignId", x.id},
                        {"customerId", c.id},
                        {"name", x.name},
                        {"userLock", x.userLock},
                        {"campaignTp", "WEB_SITE"},
                        {"deliveryMethod", "ACCELERATED"},
                        {"trackingMode", "TRACKING_DISABLED"},
                        {"delFlag", false},
                        {"regTm", x.regTm},
                        {"editTm", x.editTm},
                        {"usePeriod", false},
                        {"dailyBudget", x.dailyBudget},
                        {"useDailyBudget", x.dailyBudget > 0},
                        {"totalChargeCost", 0},
                        {"status", x.status},
                        {"statusReason", x.statusReason},
                        {"expectCost", 0},
                        {"migType", 0}};
}

// Builds three targets. The weekly time target has a null target, the regional one a fixed
// location, and the PC/mobile flags are true when the matching channel key is non-empty.
ordered_json AdCentre::groupJson(const Customer& c, const Group& x) const {
    ordered_json targets = ordered_json::array();
    const char* kinds[] = {"TIME_WEEKLY_TARGET", "REGIONAL_TARGET", "PC_MOBILE_TARGET"};
    for (int i = 0; i < 3; ++i) {
        ordered_json target;
        if (i == 1) target = {{"location", {{"KR", ordered_json::array({"09"})}}}};
        if (i == 2) target = {{"pc", !x.pcChannelKey.empty()}, {"mobile", !x.mobileChannelKey.empty()}};
        // Target ids drop the first four characters of the group id; group "grp-abc" gives
        // "tgt-abc-0", "tgt-abc-1" and "tgt-abc-2".
        targets.push_back(ordered_json{{"nccTargetId", "tgt-" + x.id.substr(4) + "-" + std::to_string(i)},
                                       {"ownerId", x.id},
                                       {"targetTp", kinds[i]},
                                       {"target", target},
                                       {"delFlag", false},
                                       {"regTm", x.regTm},
                                       {"editTm", x.editTm}});
    }
    return ordered_json{{"nccAdgroupId", x.id},
                        {"customerId", c.id},
                        {"nccCampaignId", x.campaignId},
                        {"mobileChannelId", x.mobileChannelId},
                        {"pcChannelId", x.pcChannelId},
                        {"bidAmt", x.bidAmt},
                        {"name", x.name},
                        {"userLock", x.userLock},
                        {"useDailyBudget", false},
                        {"useKeywordPlus", false},
                        {"useCloseVariant", true},
                        {"keywordPlusWeight", 100},
                        {"contentsNetworkBidAmt", 70},
                        {"useCntsNetworkBidAmt", false},
                        {"mobileNetworkBidWeight", 100},
                        {"pcNetworkBidWeight", 100},
                        {"dailyBudget", 0},
                        {"budgetLock", false},
                        {"delFlag", false},
                        {"regTm", x.regTm},
                        {"editTm", x.editTm},
                        {"targets", targets},
                        {"targetSummary", {{"pcMobile", "all"}, {"media", "all"}}},
                        {"pcChannelKey", x.pcChannelKey},
                        {"mobileChannelKey", x.mobileChannelKey},
                        {"status", x.status},
                        {"statusReason", x.statusReason},
                        {"expectCost", 0},
                        {"migType", 0},
                        {"adgroupAttrJson", {{"campaignTp", 1}}},
                        {"adRollingType", "PERFORMANCE"},
                        {"adgroupType", "WEB_SITE"},
                        {"systemBiddingType", "NONE"},
                        {"useCntsNetworkBidWeight", false},
                        {"contentsNetworkBidWeight", 100},
                        {"sharedBudgetLock", false}};
}

ordered_json AdCentre::keywordJson(const Customer& c, const Keyword& x) const {
    ordered_json k{{"nccKeywordId", x.id},
                   {"keyword", x.text},
                   {"customerId", c.id},
                   {"nccAdgroupId", x.groupId},
                   {"nccCampaignId", x.campaignId},
                   {"userLock", x.userLock},
                   {"inspectStatus", x.inspectStatus},
                   {"bidAmt", x.bidAmt},
                   {"useGroupBidAmt", false},
                   {"delFlag", false},
                   {"regTm", x.regTm},
                   {"editTm", x.editTm},
                   {"status", x.status},
                   {"statusReason", x.statusReason},
                   {"nccQi", {{"qiGrade", x.qiGrade}}}};
    // nccLabelId appears only for a labelled keyword; an unlabelled one has no such key at all.
    if (!x.labelId.empty()) k["nccLabelId"] = x.labelId;
    return k;
}

// ---- lists ----

namespace {

// recordSize limits a list answer; absent or unreadable means no limit.
std::size_t RecordLimit(const RecordedRequest& req) {
    // At most nine digits keeps stoul in range. "0" gives an empty list, while "", "-1" or "abc"
    // give SIZE_MAX, which means no limit.
    const auto size = QueryParam(req.query, "recordSize");
    if (!size || size->empty() || size->find_first_not_of("0123456789") != std::string::npos ||
        size->size() > 9)
        return static_cast<std::size_t>(-1);
    return static_cast<std::size_t>(std::stoul(*size));
}

// Gives "" when the path is the prefix itself or shorter, and no campaign or group is found with
// that id.
std::string IdAfter(const std::string& path, const std::string& prefix) {
    return path.size() > prefix.size() ? path.substr(prefix.size()) : std::string();
}

}  // namespace

// A single campaign of another customer answers 404. The list needs a customerId query equal to
// the caller's own id, otherwise it answers 403.
Response AdCentre::listCampaigns(const RecordedRequest& req, std::size_t customer) const {
    const Customer& c = customers_[customer];
    if (req.path != "/api/ncc/campaigns") {
        std::size_t owner = 0;
        const Campaign* x = findCampaign(IdAfter(req.path, "/api/ncc/campaigns/"), &owner);
        if (!x || owner != customer) return ErrorResponse(404, "NOT_FOUND", "No such campaign");
        return JsonResponse(campaignJson(c, *x));
    }
    const auto asked = QueryParam(req.query, "customerId");
    if (!asked || *asked != std::to_string(c.id))
        return ErrorResponse(403, "FORBIDDEN", "Not allowed for this customer");
    ordered_json list = ordered_json::array();
    for (const Campaign& x : c.campaigns) list.push_back(campaignJson(c, x));
    return JsonResponse(list);
}

Response AdCentre::listGroups(const RecordedRequest& req, std::size_t customer) const {
    const Customer& c = customers_[customer];
    if (req.path != "/api/ncc/adgroups") {
        std::size_t owner = 0;
        const Group* x = findGroup(IdAfter(req.path, "/api/ncc/adgroups/"), &owner);
        if (!x || owner != customer) return ErrorResponse(404, "NOT_FOUND", "No such ad group");
        return JsonResponse(groupJson(c, *x));
    }
    // An empty nccCampaignId is accepted and matches only groups whose campaignId is empty.
    const auto campaign = QueryParam(req.query, "nccCampaignId");
    if (!campaign) return ErrorResponse(400, "INVALID_PARAMETER", "nccCampaignId is required");
    const std::size_t limit = RecordLimit(req);
    ordered_json list = ordered_json::array();
    // The limit counts matching groups only, in stored order; with recordSize=2 the first two
    // groups of that campaign are returned.
    for (const Group& x : c.groups)
        if (x.campaignId == *campaign && list.size() < limit) list.push_back(groupJson(c, x));
    return JsonResponse(list);
}

Response AdCentre::listKeywords(const RecordedRequest& req, std::size_t customer) const {
    const Customer& c = customers_[customer];
    // At least one filter is required. A keyword matching either filter is listed once, and an
    // empty nccLabelId never matches, so unlabelled keywords are not pulled in.
    const auto group = QueryParam(req.query, "nccAdgroupId");
    const auto label = QueryParam(req.query, "nccLabelId");
    if (!group && !label)
        return ErrorResponse(400, "INVALID_PARAMETER", "nccAdgroupId or nccLabelId is required");
    const std::size_t limit = RecordLimit(req);
    ordered_json list = ordered_json::array();
    for (const Keyword& x : c.keywords) {
        // Stops at the limit, because the list holds only matches.
        if (list.size() >= limit) break;
        if ((group && x.groupId == *group) || (label && !label->empty() && x.labelId == *label))
            list.push_back(keywordJson(c, x));
    }
    return JsonResponse(list);
}

Response AdCentre::listLabels(const RecordedRequest& req, std::size_t customer) const {
    // As with campaigns, the customerId query must be the caller's own id.
    const Customer& c = customers_[customer];
    const auto asked = QueryParam(req.query, "customerId");
    if (!asked || *asked != std::to_string(c.id))
        return ErrorResponse(403, "FORBIDDEN", "Not allowed for this customer");
    ordered_json list = ordered_json::array();
    for (const Label& x : c.labels)
        list.push_back(ordered_json{{"nccLabelId", x.id},
                                    {"customerId", c.id},
                                    {"name", x.name},
                                    {"color", x.color},
                                    {"regTm", x.regTm},
                                    {"editTm", x.editTm}});
    return JsonResponse(list);
}

// ---- updates ----

Response AdCentre::putBids(const RecordedRequest& req, std::size_t customer) {
    // A substring test: "bidAmt" and "userLock,bidAmt" both pass.
    const auto fields = QueryParam(req.query, "fields");
    if (!fields || fields->find("bidAmt") == std::string::npos)
        return ErrorResponse(400, "INVALID_PARAMETER", "fields=bidAmt is required");
    const ordered_json body = ordered_json::parse(req.body, nullptr, false);
    if (!body.is_array() || body.empty())
        return ErrorResponse(400, "INVALID_PARAMETER", "A JSON array of keywords is required");
    if (body.size() > static_cast<std::size_t>(kMaxKeywordsPerUpdate))
        return ErrorResponse(400, "INVALID_PARAMETER",
                             "At most " + std::to_string(kMaxKeywordsPerUpdate) + " keywords per update");
    // Check every element, each as an update of one is checked, before changing anything: an update is
    // all or nothing.
    std::vector<std::pair<Keyword*, int>> updates;
    // Any bad element rejects the whole array. A keyword of another customer is refused with 404
    // like an unknown one. Bids must lie in 70..100000; 69 and 100001 are refused.
    for (const auto& element : body) {
        if (!element.is_object() || !element.contains("nccKeywordId") ||
            !element["nccKeywordId"].is_string() || !element.contains("bidAmt"))
            return ErrorResponse(400, "INVALID_PARAMETER", "nccKeywordId and bidAmt are required");
        std::size_t owner = 0;
        Keyword* k = findKeyword(element["nccKeywordId"].get<std::string>(), &owner);
        if (!k || owner != customer) return ErrorResponse(404, "NOT_FOUND", "No such keyword");
        const auto bid = BidValue(element["bidAmt"]);
        if (!bid) return ErrorResponse(400, "INVALID_PARAMETER", "bidAmt must be a whole number");
        if (*bid < 70 || *bid > 100000)
            return ErrorResponse(400, "BID_AMOUNT_OUT_OF_RANGE", "bidAmt must be between 70 and 100000");
        // The pointers stay valid, because no keyword list changes before they are used.
        updates.emplace_back(k, static_cast<int>(*bid));
    }
    ordered_json answer = ordered_json::array();
    // A keyword named twice is updated twice in array order, so its last bid wins, and it is
    // echoed once per element.
    for (auto& [k, bid] : updates) {
        // While an echo override is set, the stored bid and editTm stay as they were and the
        // answer reports the override amount instead.
        if (!bidEchoOverride_) {
            k->bidAmt = bid;
            k->editTm = UtcNowText();
        }
        ordered_json echoed = keywordJson(customers_[customer], *k);
        if (bidEchoOverride_) echoed["bidAmt"] = *bidEchoOverride_;
        answer.push_back(echoed);
    }
    return JsonResponse(answer);
}

// The fields query is checked first, then the keyword, then the body. An unknown or foreign id
// therefore answers 404 even when the body is also wrong.
Response AdCentre::putLock(const RecordedRequest& req, std::size_t customer, const std::string& keywordId) {
    const auto fields = QueryParam(req.query, "fields");
    if (!fields || fields->find("userLock") == std::string::npos)
        return ErrorResponse(400, "INVALID_PARAMETER", "fields=userLock is required");
    std::size_t owner = 0;
    Keyword* k = findKeyword(keywordId, &owner);
    if (!k || owner != customer) return ErrorResponse(404, "NOT_FOUND", "No such keyword");
    const ordered_json body = ordered_json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return ErrorResponse(400, "INVALID_PARAMETER", "The body is not JSON");
    // The body is checked against this keyword's id, group and campaign and the customer's API id,
    // and any fault text goes back as a 400 answer.
    if (const auto fault = LockBodyFault(body, {k->id, k->groupId, k->campaignId, customers_[customer].id}))
        return ErrorResponse(400, "INVALID_PARAMETER", *fault);
    const bool lock = body["userLock"].get<bool>();
    // A keyword switched on again comes back into the preview only after the ad centre has reviewed it.
    if (k->userLock && !lock) k->shownFrom = now() + resumeDelay_;
    k->userLock = lock;
    k->status = lock ? "PAUSED" : "ELIGIBLE";
    k->statusReason = lock ? "KEYWORD_PAUSED" : "ELIGIBLE";
    k->editTm = UtcNowText();
    return JsonResponse(keywordJson(customers_[customer], *k));
}

// Affects only keywords unlocked after this call. Those unlocked earlier keep the shownFrom they
// were given.
void AdCentre::setResumeDelay(int seconds) {
    std::lock_guard guard(lock_);
    resumeDelay_ = std::chrono::seconds(seconds);
}

// ---- lookups ----

AdCentre::Keyword* AdCentre::findKeyword(const std::string& id, std::size_t* customer) {
    // A constant-time lookup that relies on the stored position matching the keyword's place in
    // its customer's list. customer may be null when the owner is not wanted.
    const auto it = keywordIndex_.find(id);
    if (it == keywordIndex_.end()) return nullptr;
    if (customer) *customer = it->second.first;
    return &customers_[it->second.first].keywords[it->second.second];
}

const AdCentre::Keyword* AdCentre::findKeyword(const std::string& id, std::size_t* customer) const {
    // The const lookup reuses the non-const one; it only reads.
    return const_cast<AdCentre*>(this)->findKeyword(id, customer);
}

// A linear search over all customers that returns the first group with that id.
const AdCentre::Group* AdCentre::findGroup(const std::string& id, std::size_t* customer) const {
    for (std::size_t c = 0; c < customers_.size(); ++c)
        for (const Group& g : customers_[c].groups)
            if (g.id == id) {
                if (customer) *customer = c;
                return &g;
            }
    return nullptr;
}

const AdCentre::Campaign* AdCentre::findCampaign(const std::string& id, std::size_t* customer) const {
    for (std::size_t c = 0; c < customers_.size(); ++c)
        for (const Campaign& x : customers_[c].campaigns)
            if (x.id == id) {
                if (customer) *customer = c;
                return &x;
            }
    return nullptr;
}

// Maps an API customer id to its index in customers_, which the handlers use.
std::optional<std::size_t> AdCentre::customerIndex(std::int64_t customerId) const {
    for (std::size_t c = 0; c < customers_.size(); ++c)
        if (customers_[c].id == customerId) return c;
    return std::nullopt;
}

// ---- views for tests ----

std::vector<CampaignInfo> AdCentre::campaigns(std::int64_t customerId) const {
    std::lock_guard guard(lock_);
    std::vector<CampaignInfo> out;
    if (const auto c = customerIndex(customerId))
        for (const Campaign& x : customers_[*c].campaigns)
            out.push_back({x.id, x.name, x.status, x.userLock});
    return out;
}

std::vector<GroupInfo> AdCentre::groups(const std::string& campaignId) const {
    std::lock_guard guard(lock_);
    std::vector<GroupInfo> out;
    for (const Customer& c : customers_)
        for (const Group& g : c.groups)
            if (g.campaignId == campaignId)
                out.push_back(
                    {g.id, g.campaignId, g.name, g.pcChannelKey, g.mobileChannelKey, g.status, g.userLock});
    return out;
}

std::vector<KeywordInfo> AdCentre::keywords(const std::string& groupId) const {
    std::lock_guard guard(lock_);
    std::vector<KeywordInfo> out;
    for (const Customer& c : customers_)
        for (const Keyword& k : c.keywords)
            if (k.groupId == groupId)
                out.push_back(
                    {k.id, k.text, k.groupId, k.campaignId, k.labelId, k.status, k.bidAmt, k.userLock});
    return out;
}

std::vector<LabelInfo> AdCentre::labels(std::int64_t customerId) const {
    std::lock_guard guard(lock_);
    std::vector<LabelInfo> out;
    if (const auto c = customerIndex(customerId))
        for (const Label& l : customers_[*c].labels) out.push_back({l.id, l.name});
    return out;
}

// Every keyword id is checked before anything changes. One unknown id, or one owned by another
// customer, returns nullopt and adds no label. An empty list makes a label with no keywords. A
// keyword that already has a label is moved to the new one.
std::optional<std::string> AdCentre::addLabel(const std::string& name,
                                              const std::vector<std::string>& keywordIds,
                                              std::int64_t customerId) {
    std::lock_guard guard(lock_);
    const auto c = customerIndex(customerId);
    if (!c) return std::nullopt;
    std::vector<Keyword*> tagged;
    for (const std::string& id : keywordIds) {
        std::size_t owner = 0;
        Keyword* k = findKeyword(id, &owner);
        if (!k || owner != *c) return std::nullopt;
        tagged.push_back(k);
    }
    Label l;
    l.id = nextId("lbl");
    l.name = name;
    l.color = "#757575";
    l.regTm = UtcNowText();
    l.editTm = l.regTm;
    customers_[*c].labels.push_back(l);
    for (Keyword* k : tagged) k->labelId = l.id;
    return l.id;
}

// Searches every customer, stops at the first label with that id and clears it from that
// customer's keywords.
bool AdCentre::removeLabel(const std::string& labelId) {
    std::lock_guard guard(lock_);
    for (Customer& c : customers_) {
        const auto found =
            std::find_if(c.labels.begin(), c.labels.end(), [&](const Label& l) { return l.id == labelId; });
        if (found == c.labels.end()) continue;
        c.labels.erase(found);
        for (Keyword& k : c.keywords)
            if (k.labelId == labelId) k.labelId.clear();
        return true;
    }
    return false;
}

// Erasing shifts the later keywords down, so the index of this customer is rebuilt. For keywords
// [a, b, c], deleting b moves c from position 2 to 1.
bool AdCentre::deleteKeyword(const std::string& keywordId) {
    std::lock_guard guard(lock_);
    std::size_t customer = 0;
    if (!findKeyword(keywordId, &customer)) return false;
    auto& list = customers_[customer].keywords;
    std::erase_if(list, [&](const Keyword& k) { return k.id == keywordId; });
    keywordIndex_.erase(keywordId);
    for (std::size_t k = 0; k < list.size(); ++k) keywordIndex_[list[k].id] = {customer, k};
    return true;
}

// Unlike the HTTP path, this ignores the owner.
std::optional<KeywordInfo> AdCentre::keyword(const std::string& keywordId) const {
    std::lock_guard guard(lock_);
    const Keyword* k = findKeyword(keywordId);
    if (!k) return std::nullopt;
    return KeywordInfo{k->id,      k->text,   k->groupId, k->campaignId,
                       k->labelId, k->status, k->bidAmt,  k->userLock};
}

// Unlike putBids, there is no 70..100000 range check and editTm is left as it was.
bool AdCentre::setKeywordBid(const std::string& keywordId, int bidAmt) {
    std::lock_guard guard(lock_);
    Keyword* k = findKeyword(keywordId);
    if (!k) return false;
    k->bidAmt = bidAmt;
    return true;
}

// Works like putLock, including the resume delay, but takes a status reason. An empty reason falls
// back to KEYWORD_PAUSED or ELIGIBLE.
bool AdCentre::setKeywordLock(const std::string& keywordId, bool lock, const std::string& statusReason) {
    std::lock_guard guard(lock_);
    Keyword* k = findKeyword(keywordId);
    if (!k) return false;
    if (k->userLock && !lock) k->shownFrom = now() + resumeDelay_;
    k->userLock = lock;
    k->status = lock ? "PAUSED" : "ELIGIBLE";
    k->statusReason = !statusReason.empty() ? statusReason : lock ? "KEYWORD_PAUSED" : "ELIGIBLE";
    k->editTm = UtcNowText();
    return true;
}

// An unknown customer gives 0, the same as a zero balance.
std::int64_t AdCentre::balance(std::int64_t customerId) const {
    std::lock_guard guard(lock_);
    const auto c = customerIndex(customerId);
    return c ? customers_[*c].balance : 0;
}

void AdCentre::setBalance(std::int64_t amount, std::int64_t customerId) {
    std::lock_guard guard(lock_);
    // An unknown customer id changes nothing.
    if (const auto c = customerIndex(customerId)) customers_[*c].balance = amount;
}

void AdCentre::setCaptcha(bool on) {
    std::lock_guard guard(lock_);
    captcha_ = on;
}

// nullopt turns the override off, so putBids stores and echoes the bids it is sent again.
void AdCentre::setBidEchoOverride(std::optional<int> amount) {
    std::lock_guard guard(lock_);
    bidEchoOverride_ = amount;
}

}  // namespace velbrin::sandbox
