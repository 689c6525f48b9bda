#include "api/RequestBudget.h"

#include "common/RunCounts.h"

#include "api/FailedAnswer.h"
#include "common/Clock.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/Wait.h"

#include <QDateTime>
#include <algorithm>
#include <thread>
#include <tuple>

namespace velbrin::http {

namespace {

using Clock = RequestBudget::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstPause{100};
constexpr milliseconds kLongestPause{10000};
constexpr milliseconds kLongWait{2000};          // a turn this far off is worth a log line
constexpr std::chrono::seconds kLogEvery{30};    // at most one such line per kind this often
constexpr std::chrono::seconds kShrinkEvery{1};  // one burst of 429s halves the rate once
constexpr double kRegrowShare = 1.0 / 25;        // of the configured rate, per call let through
// Turns are counted this share under the rate in force: the ad centre counts calls over any second at
// their arrival, and the time from a turn to its arrival varies (threads, connections), so turns at
// exactly the limit let a sixteenth call of fifteen a second land within the second now and then.
constexpr double kUnderLimit = 0.03;
// Two turns are at least this share of an interval apart: a loop's own call (its bid) asked just after
// one of its checks took a turn goes soon rather than an interval later, while the calls still do not
// reach the ad centre all at once.
constexpr double kLeastGap = 0.25;
constexpr milliseconds kPollEvery{50};  // how often a wait for a turn looks at keepGoing

// Sleeps until `until` in short steps: false when keepGoing stopped it first. Shutdown alone does not:
// the close's own requests (switching keywords on again) still take their turns.
bool SleepUntil(Clock::time_point until, const std::function<bool()>& keepGoing) {
    for (;;) {
        if (keepGoing && !keepGoing()) return false;
        const auto now = Clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, milliseconds(50)));
    }
}

// The time between two turns at `rate` counted kUnderLimit under it.
Clock::duration TurnInterval(double rate) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / (rate * (1.0 - kUnderLimit))));
}

Exchange Failure(const QString& message) {
    Exchange e;
    e.result = FailedAnswer(message);
    return e;
}

QString Rate(double perSecond) {
    return QString::number(perSecond, 'f', 1);
}

}  // namespace

RequestBudget& RequestBudget::instance() {
    static RequestBudget& budget = []() -> RequestBudget& {
        static RequestBudget made;
        // The counts show the rate in force for the signed-in account's customer.
        RunCounts::instance().setBudgetReader([](const QString& account) -> std::optional<double> {
            const double perSecond = CurrentEndpoints().RequestsPerSecond;
            if (!(perSecond > 0) || account != CountedAccount()) return std::nullopt;
            return made.inForce(BudgetCustomer(), perSecond);
        });
        return made;
    }();
    return budget;
}

RequestBudget::Lane& RequestBudget::lane(const QString& customer, double perSecond) {
    Lane& l = lanes_[customer];
    if (l.rate <= 0 || l.rate > perSecond) l.rate = perSecond;  // new, or the setting went down
    return l;
}

void RequestBudget::rollDay() {
    const QDate today = CurrentClock().now().date();
    if (today == day_) return;
    day_ = today;
    refusedToday_ = 0;
    retriesToday_ = 0;
}

RequestBudget::Clock::time_point RequestBudget::due(const Lane& l) {
    // At most `count` turns (the whole calls a second of the rate, at least one) in any span that holds
    // them at the rate less kUnderLimit, as the ad centre counts its calls.
    const Clock::duration interval = TurnInterval(l.rate);
    const std::size_t count = std::max<std::size_t>(1, static_cast<std::size_t>(l.rate));
    Clock::time_point at{};
    if (!l.taken.empty())
        at = l.taken.back() + std::chrono::duration_cast<Clock::duration>(interval * kLeastGap);
    if (l.taken.size() >= count)
        at = std::max(at, l.taken[l.taken.size() - count] + interval * static_cast<long>(count));
    return at;
}

const RequestBudget::Waiter* RequestBudget::chosen(const Lane& l) {
    // The loop served longest ago (never: first); within it the loop's own call, then the first come.
    const Waiter* best = nullptr;
    std::tuple<std::uint64_t, bool, std::uint64_t> bestKey;
    for (const Waiter* w : l.waiting) {
        const auto it = l.served.find(w->claim.loop);
        const auto key =
            std::make_tuple(it == l.served.end() ? 0 : it->second, w->claim.askedAhead, w->order);
        if (!best || key < bestKey) {
            best = w;
            bestKey = key;
        }
    }
    return best;
}

bool RequestBudget::takeTurn(const QString& customer, double perSecond, Clock::time_point deadline,
                             const std::function<bool()>& keepGoing, TurnClaim claim) {
    if (!claim.loop) claim.loop = CurrentLoop();
    std::unique_lock guard(lock_);
    {
        Lane& l = lane(customer, perSecond);
        if (std::max(Clock::now(), due(l)) > deadline) return false;
    }
    Waiter me{claim, ++waits_};
    // The lane stays in the map while anyone waits on it: lanes are only ever added (reset() aside).
    lanes_[customer].waiting.push_back(&me);
    const auto leave = [&](bool granted) {
        Lane& l = lanes_[customer];
        l.waiting.remove(&me);
        if (granted) l.served[claim.loop] = ++l.turns;
        turnsChanged_.notify_all();
        return granted;
    };
    bool logWait = false;
    double rate = 0;
    Clock::time_point mine;
    for (;;) {
        Lane& l = lane(customer, perSecond);
        const auto now = Clock::now();
        rate = l.rate;
        const auto next = due(l);
        if (now >= next && chosen(l) == &me) {
            // Counted from the turn as taken: a late one must not bring the later ones closer (the ad
            // centre counts calls over any second).
            l.taken.push_back(now);
            while (l.taken.size() > std::max<std::size_t>(1, static_cast<std::size_t>(perSecond)))
                l.taken.pop_front();
            break;
        }
        if (now > deadline) return leave(false);
        // The time the turn would come if the loops ahead of it took theirs first: worth a line when far.
        mine = std::max(now, next) + TurnInterval(rate) * static_cast<long>(l.waiting.size() - 1);
        if (mine - now >= kLongWait && now - lastWaitLog_ >= kLogEvery) {
            lastWaitLog_ = now;
            logWait = true;
        }
        if (logWait) {
            guard.unlock();
            const auto ms = std::chrono::duration_cast<milliseconds>(mine - now).count();
            logw(QStringLiteral("요청 한도 대기: %1 ms 후 차례 (초당 %2회)")
                     .arg(QString::number(ms), Rate(rate)),
                 LogChannel::Session);
            logWait = false;
            guard.lock();
        }
        if (keepGoing) {
            guard.unlock();
            const bool going = keepGoing();
            guard.lock();
            if (!going) return leave(false);
        }
        // Until the turn is due; once it is, until the one chosen has taken it (or a poll's while).
        auto wake = std::min(now + kPollEvery, deadline);
        if (next > now) wake = std::min(wake, next);
        turnsChanged_.wait_until(guard, wake);
    }
    leave(true);
    guard.unlock();
    // The turn is due; keepGoing may still stop the call, as before the wait.
    return !keepGoing || keepGoing();
}

void RequestBudget::refused(const QString& customer, double perSecond) {
    bool log = false, shrank = false;
    double rate = 0;
    std::uint64_t count = 0;
    {
        std::lock_guard guard(lock_);
        rollDay();
        ++refusedToday_;
        count = refusedToday_;
        Lane& l = lane(customer, perSecond);
        const auto now = Clock::now();
        // A lone 429 is the jitter of a call's arrival, not a limit below the rate: the retry takes its
        // own turn. A second one within a second halves the rate.
        const bool repeated = now - l.lastRefused < kShrinkEvery;
        l.lastRefused = now;
        if (repeated && now - l.shrunk >= kShrinkEvery) {
            l.rate = std::max(l.rate / 2, std::min(1.0, perSecond));
            l.shrunk = now;
            shrank = true;
        }
        rate = l.rate;
        if (now - lastRefusalLog_ >= kLogEvery) {
            lastRefusalLog_ = now;
            log = true;
        }
    }
    if (log)
        logw((shrank ? QStringLiteral("요청 한도 초과(429): 오늘 %1회, 초당 %2회로 줄여 다시 보냄")
                     : QStringLiteral("요청 한도 초과(429): 오늘 %1회, 초당 %2회 그대로 다시 보냄"))
                 .arg(QString::number(count), Rate(rate)),
             LogChannel::Session);
}

void RequestBudget::passed(const QString& customer, double perSecond) {
    std::lock_guard guard(lock_);
    Lane& l = lane(customer, perSecond);
    l.rate = std::min(perSecond, l.rate + perSecond * kRegrowShare);
}

void RequestBudget::countRetry() {
    std::lock_guard guard(lock_);
    rollDay();
    ++retriesToday_;
}

double RequestBudget::inForce(const QString& customer, double perSecond) const {
    std::lock_guard guard(lock_);
    const auto it = lanes_.find(customer);
    if (it == lanes_.end() || it->second.rate <= 0) return perSecond;
    return std::min(perSecond, it->second.rate);
}

BudgetFigures RequestBudget::figures(const QString& customer, double perSecond) const {
    BudgetFigures f;
    f.configured = perSecond;
    f.inForce = inForce(customer, perSecond);
    std::lock_guard guard(lock_);
    if (day_ == CurrentClock().now().date()) {
        f.refusedToday = refusedToday_;
        f.retriesToday = retriesToday_;
    }
    return f;
}

void RequestBudget::reset() {
    std::lock_guard guard(lock_);
    for (auto it = lanes_.begin(); it != lanes_.end();) {  // a lane somebody waits on stays
        if (it->second.waiting.empty()) {
            it = lanes_.erase(it);
            continue;
        }
        Lane fresh;
        fresh.waiting = std::move(it->second.waiting);
        it->second = std::move(fresh);
        ++it;
    }
    day_ = QDate();
    refusedToday_ = retriesToday_ = 0;
    lastWaitLog_ = lastRefusalLog_ = {};
}

QString BudgetCustomer() {
    const SessionCredentials& store = SessionCredentials::instance();
    const QString customer = store.CustomerId();
    return customer.isEmpty() ? QStringLiteral("login:") + store.login_id() : customer;
}

std::chrono::milliseconds RetryAfter(const Exchange& refusal) {
    for (const QString& line : refusal.headerLines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0 ||
            line.left(colon).trimmed().compare(QLatin1String("Retry-After"), Qt::CaseInsensitive))
            continue;
        const QString value = line.mid(colon + 1).trimmed();
        bool number = false;
        const double seconds = value.toDouble(&number);
        if (number && seconds >= 0) return milliseconds(static_cast<std::int64_t>(seconds * 1000));
        QString date = value;  // an HTTP date names its zone GMT
        if (date.endsWith(QLatin1String(" GMT"))) date = date.chopped(4) + QStringLiteral(" +0000");
        const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
        if (at.isValid())
            return milliseconds(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(at)));
    }
    return milliseconds(-1);
}

namespace {
thread_local const ScopedRequestLimits::Limits* t_limits = nullptr;
}  // namespace

std::uintptr_t CurrentLoop() {
    if (t_limits && t_limits->loop) return t_limits->loop;
    // Never 0, which means "the calling thread's own".
    return static_cast<std::uintptr_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())) | 1u;
}

ScopedRequestLimits::ScopedRequestLimits(Limits limits) : limits_(limits), outer_(t_limits) {
    t_limits = &limits_;
}
ScopedRequestLimits::~ScopedRequestLimits() {
    t_limits = outer_;
}
const ScopedRequestLimits::Limits* ScopedRequestLimits::current() {
    return t_limits;
}

Exchange PerformWithinBudget(const Request& asked, const std::function<void(const Exchange&)>& onRefused) {
    Request request = asked;
    const auto start = Clock::now();
    bool ownDeadline = request.limits.deadlineSeconds > 0;
    auto deadline = ownDeadline ? start + std::chrono::seconds(request.limits.deadlineSeconds)
                                : start + kRefusedRequestPatience;
    if (const ScopedRequestLimits::Limits* scope = ScopedRequestLimits::current()) {
        if (scope->deadline.hasExpired()) return Failure(QStringLiteral("the time for these requests is up"));
        if (!scope->deadline.isForever()) {
            deadline = std::min(deadline, start + milliseconds(scope->deadline.remainingTime()));
            ownDeadline = true;
        }
        if (scope->abandonAtShutdown) {
            const std::function<bool()> outer = request.limits.keepGoing;
            request.limits.keepGoing = [outer] { return !ShutdownRequested() && (!outer || outer()); };
        }
    }
    // What is left of the deadline, for the attempt about to go out (whole seconds, at least one).
    const auto fitDeadline = [&](Request& attempt) {
        if (!ownDeadline) return;
        const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now());
        attempt.limits.deadlineSeconds = std::max<long>(1, static_cast<long>(left.count()));
    };
    const double perSecond = CurrentEndpoints().RequestsPerSecond;
    if (!(perSecond > 0)) {
        fitDeadline(request);
        return Perform(request);
    }
    RequestBudget& budget = RequestBudget::instance();
    const QString customer = BudgetCustomer();
    Request attempt = request;
    milliseconds pause = kFirstPause;
    const ScopedRequestLimits::Limits* scope = ScopedRequestLimits::current();
    const TurnClaim claim{CurrentLoop(), scope && scope->askedAhead};
    for (;;) {
        if (!budget.takeTurn(customer, perSecond, deadline, request.limits.keepGoing, claim))
            return Failure(ShutdownRequested()
                               ? QStringLiteral("the program is closing")
                               : QStringLiteral("no turn in the request budget before the deadline"));
        fitDeadline(attempt);
        Exchange answer = Perform(attempt);
        if (answer.status != 429) {
            if (answer.status != 0) budget.passed(customer, perSecond);
            return answer;
        }
        budget.refused(customer, perSecond);
        if (onRefused) onRefused(answer);
        const milliseconds asked = RetryAfter(answer);
        const milliseconds wait = asked.count() >= 0 ? asked : pause;
        if (Clock::now() + wait > deadline) return answer;
        if (!SleepUntil(Clock::now() + wait, request.limits.keepGoing)) return answer;
        pause = std::min(pause * 2, kLongestPause);
        budget.countRetry();
    }
}

}  // namespace velbrin::http
