#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <random>

#include "sandbox/AdCentre.h"
#include "sandbox/HttpListener.h"
#include "sandbox/LoginPages.h"
#include "sandbox/Sandbox.h"
#include "sandbox/ServicePages.h"
#include "sandbox/Tls.h"

namespace velbrin::sandbox {

using nlohmann::ordered_json;

namespace {

// Removes a member from every object of a JSON value, at any depth.
void DropMember(ordered_json& value, const std::string& name) {
    // The member is erased before recursing, so the loop only visits the children that remain; a
    // name that is absent leaves the object unchanged.
    if (value.is_object()) {
        value.erase(name);
        for (auto& [key, child] : value.items()) DropMember(child, name);
    } else if (value.is_array()) {
        for (auto& child : value) DropMember(child, name);
    }
}

}  // namespace

// The shared state behind Server; its methods run on listener threads as well as on the caller's
// thread.
struct Server::Impl {
    Options options;
    // A null context means plain HTTP, and baseUrl switches on it.
    SSL_CTX* tls = nullptr;
    std::unique_ptr<HttpListener> listener;
    std::atomic<std::uint16_t> boundPort{0};  // read by connection threads for the base URL
    AdCentre centre;

    mutable std::mutex recordLock;
    std::vector<RecordedRequest> recorded;
    // clearRequests never resets this, so sequences keep rising across clears.
    std::uint64_t taken = 0;  // requests taken so far, for RecordedRequest::sequence

    std::mutex faultLock;
    // count 0 means spent, a positive count is decremented once per matching request, and a
    // negative count is never decremented, so the faults apply indefinitely.
    std::optional<Faults> faults;

    mutable std::mutex rateLock;
    std::optional<FaultRates> rates;
    // Reseeded in setFaultRates, so the same seed and request order reproduce the same draws.
    std::mt19937_64 rateDraws;
    FaultsSeen seen;

    // The per-customer call limit: when each customer's calls of the last second were let through.
    mutable std::mutex limitLock;
    int perSecond = 0;
    int retryAfterSeconds = 0;
    std::map<std::int64_t, std::deque<std::chrono::steady_clock::time_point>> letThrough;
    LimitSeen limitSeen;

    mutable std::mutex releaseLock;
    Release release;

    mutable std::mutex webhookLock;
    std::vector<std::string> webhooks;
    // Refusals left: a positive value counts down, a negative value refuses every post, and 0
    // accepts posts.
    int webhookRefusals = 0;
    int webhookRefusalStatus = 503;

    std::atomic<int> serverMs{0};  // read by connection threads

    std::mutex stopLock;
    std::condition_variable stopSignal;
    bool stopping = false;

    explicit Impl(Options o)
        : options(std::move(o)),
          centre(options.seed, options.tokenLifetimeSeconds),
          perSecond(options.requestsPerSecond),
          serverMs(std::max(options.serverMs, 0)) {}

    // The server's own time: a preview or a bid update (PUT of the keywords list) is answered this much
    // later. A stop of the server cuts it short.
    void takeServerTime(const RecordedRequest& req) {
        // Read atomically on each request, so setServerTime takes effect from the next request
        // onward.
        const int ms = serverMs.load();
        if (ms <= 0) return;
        const bool bidUpdate = req.method == "PUT" && req.path == "/api/ncc/keywords";
        if (req.path != kPreviewPath && !bidUpdate) return;
        std::unique_lock guard(stopLock);
        // The predicate makes the wait end early once stop sets stopping.
        stopSignal.wait_for(guard, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    // The 429 answer when the request's customer has used up its calls of the last second.
    std::optional<Response> overLimit(const RecordedRequest& req) {
        {
            std::lock_guard guard(limitLock);
            // Checked first so the bearer lookup is skipped while the limit is off.
            if (perSecond <= 0) return std::nullopt;
        }
        const auto customer = centre.bearerCustomerId(req);
        // Requests that have no bearer customer are never limited.
        if (!customer) return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard guard(limitLock);
        // Checked again because setRequestLimit may have run since the first check.
        if (perSecond <= 0) return std::nullopt;
        auto& calls = letThrough[*customer];
        while (!calls.empty() && now - calls.front() >= std::chrono::seconds(1)) calls.pop_front();
        // A sliding one-second window: with perSecond 2, calls at 0 ms and 300 ms pass and a call
        // at 600 ms gets a 429. A call at 1000 ms passes, because the 0 ms entry is now a full
        // second old. Refused calls are not stored, so they do not lengthen the window.
        if (calls.size() < static_cast<std::size_t>(perSecond)) {
            calls.push_back(now);
            ++limitSeen.accepted;
            return std::nullopt;
        }
        ++limitSeen.refused;
        Response r = ErrorResponse(429, "1016", kTooManyRequestsMessage);
        if (retryAfterSeconds > 0) r.headers.emplace_back("Retry-After", std::to_string(retryAfterSeconds));
        return r;
    }

    std::string baseUrl() const {
        const std::string port = std::to_string(boundPort.load());
        // With TLS the URL names localhost; otherwise it uses the loopback address.
        return tls ? "https://localhost:" + port : "http://127.0.0.1:" + port;
    }

    // The active faults when they apply to this path, counting the use.
    std::optional<Faults> takeFaults(const std::string& target) {
        std::lock_guard guard(faultLock);
        // An empty pathPrefix matches every target, and a target shorter than the prefix never
        // matches. Example: with count 2, the first two matching requests get the faults and the
        // third gets none.
        if (!faults || faults->count == 0 ||
            target.compare(0, faults->pathPrefix.size(), faults->pathPrefix) != 0)
            return std::nullopt;
        // The returned copy still holds the count as it was before this decrement, but only its
        // effect fields are read.
        if (faults->count > 0) --faults->count;
        return faults;
    }

    enum class Drawn { None, Error, Drop, Captcha };
    // The random fault for this request, if any, with the status of an error.
    std::pair<Drawn, int> drawFault(const RecordedRequest& req) {
        std::lock_guard guard(rateLock);
        if (!rates || req.target.compare(0, rates->pathPrefix.size(), rates->pathPrefix) != 0)
            return {Drawn::None, 0};
        ++seen.requests;
        // Each check takes a fresh draw, so the checks are ordered rather than exclusive. With
        // errorRate 0.1 and dropRate 0.2, about 0.9 × 0.2 = 0.18 of matching requests are dropped.
        // The captcha draw happens only on the preview path, so the draw sequence depends on which
        // paths arrive.
        std::uniform_real_distribution<double> share(0.0, 1.0);
        // With an empty status list, no error is ever drawn, although the draw is still consumed.
        if (share(rateDraws) < rates->errorRate && !rates->statuses.empty()) {
            ++seen.errors;
            std::uniform_int_distribution<std::size_t> pick(0, rates->statuses.size() - 1);
            return {Drawn::Error, rates->statuses[pick(rateDraws)]};
        }
        if (share(rateDraws) < rates->dropRate) {
            ++seen.drops;
            return {Drawn::Drop, 0};
        }
        if (req.path == kPreviewPath && share(rateDraws) < rates->captchaRate) {
            ++seen.captchas;
            return {Drawn::Captcha, 0};
        }
        return {Drawn::None, 0};
    }

    // Records the request as taken, answers it, and records the answer's status and time with it.
    Response handle(RecordedRequest& req) {
        {
            std::lock_guard guard(recordLock);
            req.received = std::chrono::steady_clock::now();
            // The request is recorded before it is answered, so one that is delayed or hangs
            // already appears in requests().
            req.sequence = ++taken;
            recorded.push_back(req);
        }
        const Response r = answer(req);
        std::lock_guard guard(recordLock);
        // Cleared meanwhile, or still there: the newest records are the likeliest.
        for (auto it = recorded.rbegin(); it != recorded.rend(); ++it)
            if (it->sequence == req.sequence) {
                it->answered = std::chrono::steady_clock::now();
                // A dropped connection is recorded as status 0.
                it->status = r.drop ? 0 : r.status;
                break;
            }
        return r;
    }

    Response answer(const RecordedRequest& req) {
        // A 429 is returned before any delay or fault, and it uses up no fault count.
        if (auto refusal = overLimit(req)) return *refusal;
        // The delay comes before faults, so a faulted preview or bid update still waits.
        takeServerTime(req);
        const std::optional<Faults> f = takeFaults(req.target);
        // Random faults are drawn only when no set fault applies to this target.
        if (!f) {
            const auto [drawn, status] = drawFault(req);
            switch (drawn) {
                case Drawn::Error:
                    return status == 401 ? ErrorResponse(401, "LOGIN_NEEDED", "The request is unauthorized")
                                         : ErrorResponse(status, "SANDBOX_FAULT", ReasonPhrase(status));
                case Drawn::Drop: {
                    Response r;
                    r.drop = true;
                    return r;
                }
                case Drawn::Captcha:
                    return CaptchaResponse();
                case Drawn::None:
                    break;
            }
        }
        if (f) {
            // The latency then falls through, so it combines with the drop, status, body or
            // rewrite options below.
            if (f->latencyMs > 0) {
                std::unique_lock guard(stopLock);
                stopSignal.wait_for(guard, std::chrono::milliseconds(f->latencyMs),
                                    [this] { return stopping; });
            }
            if (f->dropConnection) {
                Response r;
                r.drop = true;
                return r;
            }
            if (f->status != 0) {
                Response r = f->status == 401
                                 ? ErrorResponse(401, "LOGIN_NEEDED", "The request is unauthorized")
                                 : ErrorResponse(f->status, "SANDBOX_FAULT", ReasonPhrase(f->status));
                r.reason = f->reason;
                return r;
            }
            if (f->malformedBody)
                return TextResponse("<html><body>Service temporarily unavailable {\"",
                                    "application/json;charset=UTF-8");
            if (!f->body.empty()) return TextResponse(f->body, "application/json;charset=UTF-8");
        }
        Response r = route(req);
        // Only a 200 answer is rewritten, and only when its body parses. An array becomes {"data":
        // [...]}, and a body that fails to parse is passed through unchanged.
        if (f && r.status == 200 && (f->jsonNotArray || !f->dropMember.empty())) {
            ordered_json value = ordered_json::parse(r.body, nullptr, false);
            if (!value.is_discarded()) {
                if (!f->dropMember.empty()) DropMember(value, f->dropMember);
                if (f->jsonNotArray && value.is_array()) value = ordered_json{{"data", value}};
                r.body = value.dump();
            }
        }
        return r;
    }

    Release currentRelease() const {
        std::lock_guard guard(releaseLock);
        return release;
    }

    // A webhook post is taken (recorded) unless refusals are set.
    Response webhook(const RecordedRequest& req) {
        std::lock_guard guard(webhookLock);
        // The refusal is checked before the body, so a refused post is neither validated nor
        // stored.
        if (webhookRefusals != 0) {
            if (webhookRefusals > 0) --webhookRefusals;
            return ErrorResponse(webhookRefusalStatus, "SANDBOX_REFUSED", ReasonPhrase(webhookRefusalStatus));
        }
        if (ordered_json::parse(req.body, nullptr, false).is_discarded())
            return ErrorResponse(400, "BAD_JSON", "The body is not JSON");
        webhooks.push_back(req.body);
        return JsonResponse(ordered_json{{"ok", true}});
    }

    Response route(const RecordedRequest& req) {
        // Handlers are tried in order and the first that answers wins; the webhook POST is matched
        // before the centre sees the path.
        if (req.path == kWebhookPath && req.method == "POST") return webhook(req);
        if (auto r = centre.route(req)) return *r;
        if (auto r = LoginPage(req, centre)) return *r;
        if (auto r = ServicePage(req)) return *r;
        if (auto r = ReleasePage(req, baseUrl(), currentRelease())) return *r;
        return ErrorResponse(404, "NOT_FOUND", "No such resource");
    }
};

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Stopping first lets the listener finish with the TLS context before the context is freed.
Server::~Server() {
    stop();
    if (impl_->tls) SSL_CTX_free(impl_->tls);
}

bool Server::start() {
    // A second call while running does nothing and reports success.
    if (impl_->listener) return true;
    const Options& o = impl_->options;
    if (!o.certFile.empty() || !o.keyFile.empty()) {
        // The context is created once, when either a certificate or a key file is given, and it is
        // kept across restarts.
        if (!impl_->tls) impl_->tls = CreateServerContext(o.certFile, o.keyFile);
        if (!impl_->tls) return false;
    }
    {
        std::lock_guard guard(impl_->stopLock);
        // Cleared so that delays wait again after a restart.
        impl_->stopping = false;
    }
    auto listener = std::make_unique<HttpListener>(
        [this](RecordedRequest& req) { return impl_->handle(req); }, impl_->tls, o.rttMs);
    // On failure no listener is kept, so a later start can try again.
    if (!listener->start(o.port)) return false;
    impl_->boundPort = listener->port();
    impl_->listener = std::move(listener);
    return true;
}

void Server::stop() {
    if (!impl_->listener) return;
    {
        std::lock_guard guard(impl_->stopLock);
        // Set under stopLock before notify_all, so a thread about to wait sees the flag and no
        // wakeup is lost.
        impl_->stopping = true;
    }
    impl_->stopSignal.notify_all();
    impl_->listener->stop();
    impl_->listener.reset();
    // port() reports 0 whenever the server is not running.
    impl_->boundPort = 0;
}

std::uint16_t Server::port() const {
    return impl_->boundPort;
}
std::string Server::baseUrl() const {
    return impl_->baseUrl();
}

std::vector<RecordedRequest> Server::requests() const {
    std::lock_guard guard(impl_->recordLock);
    return impl_->recorded;
}

void Server::setRoundTrip(int ms) {
    // The value is also stored in the options, so the next start uses it as well as the live
    // listener.
    impl_->options.rttMs = ms;
    if (impl_->listener) impl_->listener->setRoundTrip(ms);
}

void Server::setServerTime(int ms) {
    impl_->options.serverMs = ms;
    // A negative value is kept as given in the options but acts as 0.
    impl_->serverMs = std::max(ms, 0);
}

std::uint64_t Server::connectionsAccepted() const {
    return impl_->listener ? impl_->listener->connectionsAccepted() : 0;
}

void Server::clearRequests() {
    std::lock_guard guard(impl_->recordLock);
    // Only the records are cleared; sequence numbers continue from where they were.
    impl_->recorded.clear();
}

void Server::setFaults(const Faults& faults) {
    std::lock_guard guard(impl_->faultLock);
    impl_->faults = faults;
}

void Server::clearFaults() {
    std::lock_guard guard(impl_->faultLock);
    impl_->faults.reset();
}

void Server::setFaultRates(const FaultRates& rates) {
    std::lock_guard guard(impl_->rateLock);
    impl_->rates = rates;
    impl_->rateDraws.seed(rates.seed);
    // Reseeding and zeroing the counts makes a new rate setting start a reproducible run.
    impl_->seen = {};
}

void Server::clearFaultRates() {
    std::lock_guard guard(impl_->rateLock);
    // The counts remain readable through faultsSeen after the rates are cleared.
    impl_->rates.reset();
}

void Server::setRequestLimit(int perSecond, int retryAfterSeconds) {
    std::lock_guard guard(impl_->limitLock);
    impl_->perSecond = perSecond;
    impl_->retryAfterSeconds = retryAfterSeconds;
    // Existing windows and counts are dropped, so the new limit starts fresh; a perSecond of 0 or
    // less turns the limit off.
    impl_->letThrough.clear();
    impl_->limitSeen = {};
}

LimitSeen Server::limitSeen() const {
    std::lock_guard guard(impl_->limitLock);
    return impl_->limitSeen;
}

FaultsSeen Server::faultsSeen() const {
    std::lock_guard guard(impl_->rateLock);
    return impl_->seen;
}

std::vector<std::string> Server::webhooks() const {
    std::lock_guard guard(impl_->webhookLock);
    return impl_->webhooks;
}

void Server::refuseWebhooks(int count, int status) {
    std::lock_guard guard(impl_->webhookLock);
    impl_->webhookRefusals = count;
    impl_->webhookRefusalStatus = status;
}

void Server::setRelease(Release release) {
    std::lock_guard guard(impl_->releaseLock);
    impl_->release = std::move(release);
}

Release Server::release() const {
    return impl_->currentRelease();
}

void Server::expireAllTokens(bool refreshTokensToo) {
    impl_->centre.expireAllTokens(refreshTokensToo);
}
void Server::advanceClock(int seconds) {
    impl_->centre.advanceClock(seconds);
}
std::string Server::openBrowserSession(const std::string& loginId) {
    return impl_->centre.openBrowserSession(loginId);
}
std::optional<std::pair<std::string, std::string>> Server::issueTokens(const std::string& loginId) {
    return impl_->centre.issueTokens(loginId);
}
std::vector<CampaignInfo> Server::campaigns(std::int64_t customerId) const {
    return impl_->centre.campaigns(customerId);
}
std::vector<GroupInfo> Server::groups(const std::string& campaignId) const {
    return impl_->centre.groups(campaignId);
}
std::optional<GroupInfo> Server::groupNamed(const std::string& name, std::int64_t customerId) const {
    // Campaigns, and then groups within each campaign, are searched in the order the centre
    // returns them; the first group with the name wins.
    for (const CampaignInfo& c : campaigns(customerId))
        for (const GroupInfo& g : groups(c.id))
            if (g.name == name) return g;
    return std::nullopt;
}
std::vector<KeywordInfo> Server::keywords(const std::string& groupId) const {
    return impl_->centre.keywords(groupId);
}
std::map<std::string, KeywordInfo> Server::keywordsByText(const std::string& groupId) const {
    std::map<std::string, KeywordInfo> byText;
    // When texts repeat, the last keyword with that text replaces the earlier ones.
    for (KeywordInfo& k : keywords(groupId)) byText[k.keyword] = std::move(k);
    return byText;
}
std::vector<LabelInfo> Server::labels(std::int64_t customerId) const {
    return impl_->centre.labels(customerId);
}
std::optional<std::string> Server::addLabel(const std::string& name,
                                            const std::vector<std::string>& keywordIds,
                                            std::int64_t customerId) {
    return impl_->centre.addLabel(name, keywordIds, customerId);
}
bool Server::removeLabel(const std::string& labelId) {
    return impl_->centre.removeLabel(labelId);
}
bool Server::deleteKeyword(const std::string& keywordId) {
    return impl_->centre.deleteKeyword(keywordId);
}
std::optional<KeywordInfo> Server::keyword(const std::string& keywordId) const {
    return impl_->centre.keyword(keywordId);
}
std::optional<int> Server::keywordBid(const std::string& keywordId) const {
    const auto k = impl_->centre.keyword(keywordId);
    // An unknown keyword id gives nullopt rather than a bid.
    return k ? std::optional<int>(k->bidAmt) : std::nullopt;
}
bool Server::setKeywordBid(const std::string& keywordId, int bidAmt) {
    return impl_->centre.setKeywordBid(keywordId, bidAmt);
}
bool Server::setKeywordLock(const std::string& keywordId, bool lock, const std::string& statusReason) {
    return impl_->centre.setKeywordLock(keywordId, lock, statusReason);
}
std::int64_t Server::balance(std::int64_t customerId) const {
    return impl_->centre.balance(customerId);
}
void Server::setBalance(std::int64_t amount, std::int64_t customerId) {
    impl_->centre.setBalance(amount, customerId);
}
std::int64_t Server::chargeClicks(int clicksPerAd) {
    return impl_->centre.chargeClicks(clicksPerAd);
}
void Server::setCaptcha(bool on) {
    impl_->centre.setCaptcha(on);
}
void Server::setResumeDelay(int seconds) {
    impl_->centre.setResumeDelay(seconds);
}
void Server::setBidEchoOverride(std::optional<int> amount) {
    impl_->centre.setBidEchoOverride(amount);
}
std::vector<int> Server::competitorBids(const std::string& keyword, const std::string& channelAlias,
                                        const std::string& region) const {
    return impl_->centre.competitorBids(keyword, channelAlias, region);
}
void Server::setCompetitorBids(const std::string& keyword, const std::string& channelAlias,
                               const std::string& region, std::vector<int> bids) {
    impl_->centre.setCompetitorBids(keyword, channelAlias, region, std::move(bids));
}
int Server::ownRank(const std::string& keywordId, const std::string& channelAlias,
                    const std::string& region) const {
    return impl_->centre.ownRank(keywordId, channelAlias, region);
}

void Server::setMarketMotion(const MarketMotion& motion) {
    impl_->centre.setMarketMotion(motion);
}
std::optional<int> Server::leastBidForRank(const std::string& keywordId, int rank,
                                           const std::string& channelAlias, const std::string& region) const {
    return impl_->centre.leastBidForRank(keywordId, rank, channelAlias, region);
}

std::optional<int> Server::clickPrice(const std::string& keywordId, int bid, const std::string& channelAlias,
                                      const std::string& region) const {
    return impl_->centre.clickPrice(keywordId, bid, channelAlias, region);
}

}  // namespace velbrin::sandbox
