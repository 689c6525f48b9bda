#pragma once
// The ad centre limits each customer's calls (about 15 to 30 a second) and answers 429 past the limit.
// Every ad-centre call of the process, whichever thread sends it, takes its turn from its customer's
// budget: turns are handed out in the order asked, evenly spaced at the rate in force. A 429 is never an
// answer: the same request is sent again after a pause (0.1 s, doubling while 429 repeats; a Retry-After
// header wins) until the request's own deadline, and the rate in force halves (at most once a second)
// and grows back by a twenty-fifth of the configured rate with every call let through.
#include "api/HttpRequest.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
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

class RequestBudget {
  public:
    using Clock = std::chrono::steady_clock;
    static RequestBudget& instance();

    // Reserves the customer's next turn and returns when it is due: false (the turn unused) when the
    // deadline would pass first, at shutdown, or when keepGoing says stop.
    bool takeTurn(const QString& customer, double perSecond, Clock::time_point deadline,
                  const std::function<bool()>& keepGoing);
    // A 429 answer: the rate in force halves, at most once a second, never below one call a second.
    void refused(const QString& customer, double perSecond);
    // A call was let through: the rate grows back towards the configured one.
    void passed(const QString& customer, double perSecond);
    void countRetry();
    double inForce(const QString& customer, double perSecond) const;
    BudgetFigures figures(const QString& customer, double perSecond) const;
    void reset();  // tests: every customer back to the configured rate, the counts to 0

  private:
    struct Lane {
        double rate = 0;             // calls per second in force
        Clock::time_point next{};    // the next free turn
        Clock::time_point shrunk{};  // when the rate last halved
    };
    Lane& lane(const QString& customer, double perSecond);
    void rollDay();

    mutable std::mutex lock_;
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
