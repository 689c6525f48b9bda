#pragma once
// The ad centre limits each customer's calls (about 15 to 30 a second) and answers 429 past the limit.
// Every ad-centre call of the process, whichever thread sends it, takes its turn from its customer's
// budget: turns are counted as the ad centre counts calls, at most the rate's whole calls in any span
// that holds them a little (3 %) under the rate in force, and at least a quarter interval apart; they
// rotate between the loops waiting for one (a loop is the thread that sends, with the checks it asks
// ahead on other threads), so that one loop cannot starve another; within a loop its own call goes
// before its checks asked ahead, then first come first served. A 429 is never an answer: the same
// request is sent again after a pause (0.1 s, doubling while 429 repeats; a Retry-After header wins)
// until the request's own deadline. A 429 that follows another within a second halves the rate in force
// (at most once a second), which grows back by a twenty-fifth of the configured rate with every call let
// through.
#include "api/HttpRequest.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>

namespace velbrin::http {

// How long a request without a deadline of its own keeps trying after 429 answers.
inline constexpr std::chrono::seconds kRefusedRequestPatience{60};

struct BudgetFigures {
    double configured = 0;           // [Network] RequestsPerSecond
    double inForce = 0;              // the rate allowed now for the current customer
    std::uint64_t refusedToday = 0;  // 429 answers since midnight
    std::uint64_t retriesToday = 0;  // requests sent again after a 429
};

// Who waits for a turn: the loop it sends for (0: the calling thread's own) and whether it is a check
// asked ahead of the loop's own call.
struct TurnClaim {
    std::uintptr_t loop = 0;
    bool askedAhead = false;
};
// The loop the calling thread sends for: its scope's (ScopedRequestLimits::Limits::loop) or its own.
std::uintptr_t CurrentLoop();

class RequestBudget {
  public:
    using Clock = std::chrono::steady_clock;
    static RequestBudget& instance();

    // Waits for the customer's next turn the claim is given (see above) and returns when it is due: false
    // (no turn used) when the deadline would pass first, at shutdown, or when keepGoing says stop.
    bool takeTurn(const QString& customer, double perSecond, Clock::time_point deadline,
                  const std::function<bool()>& keepGoing, TurnClaim claim = {});
    // A 429 answer: when another came within the last second, the rate in force halves (at most once a
    // second, never below one call a second); a lone one leaves it.
    void refused(const QString& customer, double perSecond);
    // A call was let through: the rate grows back towards the configured one.
    void passed(const QString& customer, double perSecond);
    void countRetry();
    double inForce(const QString& customer, double perSecond) const;
    BudgetFigures figures(const QString& customer, double perSecond) const;
    void reset();  // tests: every customer back to the configured rate, the counts to 0

  private:
    struct Waiter {
        TurnClaim claim;
        std::uint64_t order = 0;  // when it began to wait
    };
    struct Lane {
        double rate = 0;                      // calls per second in force
        std::deque<Clock::time_point> taken;  // the latest turns, oldest first
        Clock::time_point shrunk{};           // when the rate last halved
        Clock::time_point lastRefused{};      // the last 429
        std::list<Waiter*> waiting;
        std::map<std::uintptr_t, std::uint64_t> served;  // each loop's last turn, numbered
        std::uint64_t turns = 0;
    };
    Lane& lane(const QString& customer, double perSecond);
    static Clock::time_point due(const Lane& lane);  // when the lane's next turn may be taken
    static const Waiter* chosen(const Lane& lane);
    void rollDay();

    mutable std::mutex lock_;
    std::condition_variable turnsChanged_;
    std::uint64_t waits_ = 0;
    std::map<QString, Lane> lanes_;
    QDate day_;
    std::uint64_t refusedToday_ = 0, retriesToday_ = 0;
    Clock::time_point lastWaitLog_{}, lastRefusalLog_{};
};

// Limits on every request the calling thread sends while it lives: one deadline over all of them (the
// close's bound: a request that would start after it is not sent, one under way ends at it), and the
// abandon of a request at shutdown (libcurl's progress callback reads the flag), for a request asked
// ahead that nobody will wait for once the program closes. Scopes nest; the inner one wins.
class ScopedRequestLimits {
  public:
    struct Limits {
        QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever);
        bool abandonAtShutdown = false;
        // The loop the requests are sent for (0: the calling thread's own), and whether they are checks
        // it asks ahead: their turns in the budget (TurnClaim).
        std::uintptr_t loop = 0;
        bool askedAhead = false;
    };
    explicit ScopedRequestLimits(Limits limits);
    ~ScopedRequestLimits();
    ScopedRequestLimits(const ScopedRequestLimits&) = delete;
    ScopedRequestLimits& operator=(const ScopedRequestLimits&) = delete;
    static const Limits* current();

  private:
    Limits limits_;
    const Limits* outer_;
};

// The customer whose budget a call of the session takes its turn from: the signed-in customer number,
// or the login id while the sign-in has not looked it up yet.
QString BudgetCustomer();

// Performs the request within its customer's budget ([Network] RequestsPerSecond; 0 sends at once).
// The caller sees a 429 only when its deadline (Limits::deadlineSeconds, or kRefusedRequestPatience)
// has passed.
// onRefused sees every 429 answer the budget sends again (for the counts).
Exchange PerformWithinBudget(const Request& request,
                             const std::function<void(const Exchange&)>& onRefused = {});

// The pause a 429 answer asks for in its Retry-After header (seconds or an HTTP date); negative when none.
std::chrono::milliseconds RetryAfter(const Exchange& refusal);

}  // namespace velbrin::http
