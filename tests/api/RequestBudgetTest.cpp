// The request budget against the sandbox's per-customer limit: turns keep calls under it, and a 429 is
// sent again rather than returned.
#include "api/HttpTransport.h"
#include "api/RequestBudget.h"
#include "common/Wait.h"
#include "tests/support/SandboxFixture.h"
#include "tests/support/WaitUntil.h"

#include <QStringList>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

class RequestBudgetTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        http::RequestBudget::instance().reset();
        signInWithIssuedTokens();
    }
    void TearDown() override {
        http::RequestBudget::instance().reset();
        SandboxTest::TearDown();
    }
    void setBudget(double perSecond) {
        Endpoints e = CurrentEndpoints();
        e.RequestsPerSecond = perSecond;
        SetCurrentEndpoints(e);
    }
    // `total` balance reads spread over `threads` threads; the answers in order of completion.
    QStringList readBalances(int threads, int total) {
        std::mutex lock;
        QStringList answers;
        std::vector<std::thread> workers;
        const QString address = url("/api/managed-customers/me");
        const QString authorization = SessionCredentials::instance().authorization();
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (int i = t; i < total; i += threads) {
                    const QString answer = ApiGet(address, authorization);
                    std::lock_guard guard(lock);
                    answers << answer;
                }
            });
        for (std::thread& w : workers) w.join();
        return answers;
    }
    static int Failed(const QStringList& answers) {
        int n = 0;
        for (const QString& a : answers) n += a.startsWith(QLatin1String("Error: ")) ? 1 : 0;
        return n;
    }
};

TEST_F(RequestBudgetTest, SandboxRefusesCallsPastTheLimitWithThePlatformsBody) {
    setBudget(0);  // no budget: every call goes out at once
    server_->setRequestLimit(3);
    const QStringList answers = readBalances(1, 5);
    EXPECT_EQ(Failed(answers), 2);
    EXPECT_EQ(server_->limitSeen().accepted, 3u);
    EXPECT_EQ(server_->limitSeen().refused, 2u);
    const auto refused = requests("GET", "/api/managed-customers/me");
    ASSERT_EQ(refused.size(), 5u);
    EXPECT_TRUE(answers.last().startsWith(QLatin1String("Error: HTTP/1.1 429")));
}

TEST_F(RequestBudgetTest, ThreadsSharingTheBudgetStayUnderTheLimit) {
    // Ten a second at most from four threads, against a limit of twelve: nothing is refused.
    setBudget(10);
    server_->setRequestLimit(12);
    const QStringList answers = readBalances(4, 30);
    EXPECT_EQ(Failed(answers), 0) << answers.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(server_->limitSeen().refused, 0u);
    EXPECT_EQ(server_->limitSeen().accepted, 30u);
}

TEST_F(RequestBudgetTest, A429IsSentAgainUntilLetThroughAndCounted) {
    // A budget far above the limit meets 429s; every caller still gets its answer.
    setBudget(100);
    server_->setRequestLimit(5);
    const QStringList answers = readBalances(4, 12);
    EXPECT_EQ(Failed(answers), 0) << answers.join(QLatin1Char('\n')).toStdString();
    const sandbox::LimitSeen seen = server_->limitSeen();
    EXPECT_GT(seen.refused, 0u);
    EXPECT_EQ(seen.accepted, 12u);
    const http::BudgetFigures figures = http::RequestBudget::instance().figures(
        QString::number(sandbox::kAdvertiserCustomerId), CurrentEndpoints().RequestsPerSecond);
    EXPECT_EQ(figures.refusedToday, seen.refused);
    EXPECT_EQ(figures.retriesToday, seen.refused);
    EXPECT_LT(figures.inForce, 100.0);  // the budget shrank after the refusals
    EXPECT_TRUE(log_->contains(QStringLiteral("요청 한도 초과(429)")));
}

TEST_F(RequestBudgetTest, RetryAfterWinsOverTheDoublingPause) {
    // One call a second with Retry-After 2: the second call is refused once and waits the two seconds
    // (the doubling pause would have been refused at 0.1, 0.3 and 0.7 s first).
    setBudget(100);
    server_->setRequestLimit(1, 2);
    const QStringList answers = readBalances(1, 2);
    EXPECT_EQ(Failed(answers), 0);
    EXPECT_EQ(server_->limitSeen().refused, 1u);
}

TEST_F(RequestBudgetTest, TheDoublingPauseStartsNearATenthOfASecond) {
    setBudget(100);
    server_->setRequestLimit(1);
    const QStringList answers = readBalances(1, 2);
    EXPECT_EQ(Failed(answers), 0);
    // Refused at about 0, 0.1, 0.3 and 0.7 s after the first call; let through at 1.5 s.
    EXPECT_EQ(server_->limitSeen().refused, 4u);
}

TEST_F(RequestBudgetTest, The429ReachesTheCallerOnlyAtItsDeadline) {
    setBudget(100);
    answerStatus("/api/managed-customers/me", 429);
    http::Request request;
    request.url = url("/api/managed-customers/me");
    request.authorization = SessionCredentials::instance().authorization();
    request.limits.deadlineSeconds = 1;
    const http::Exchange answer = http::PerformWithinBudget(request);
    EXPECT_EQ(answer.status, 429);
    EXPECT_TRUE(answer.result.startsWith(QLatin1String("Error: HTTP/1.1 429")));
    // Sent at about 0, 0.1, 0.3 and 0.7 s; the next pause (0.8 s) would pass the deadline.
    EXPECT_EQ(requests("GET", "/api/managed-customers/me").size(), 4u);
}

TEST_F(RequestBudgetTest, ShutdownEndsAWaitForATurnOfARequestThatIsAbandonedThen) {
    setBudget(0.2);  // one turn every five seconds
    server_->setRequestLimit(0);
    const QString address = url("/api/managed-customers/me");
    const QString authorization = SessionCredentials::instance().authorization();
    EXPECT_FALSE(ApiGet(address, authorization).startsWith(QLatin1String("Error: ")));
    std::atomic<bool> done{false};
    QString second;
    std::thread waiting([&] {
        const http::ScopedRequestLimits abandon({.abandonAtShutdown = true});
        second = ApiGet(address, authorization);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done.load());
    RequestShutdown();
    waiting.join();
    ResetShutdown();
    EXPECT_EQ(second, QStringLiteral("Error: the program is closing"));
    EXPECT_EQ(requests("GET", "/api/managed-customers/me").size(), 1u);
}

// A request asked ahead ends at shutdown though its answer is slow to come: libcurl's progress callback
// reads the flag. Without the abandon it would wait the answer's whole 20 s.
TEST_F(RequestBudgetTest, ShutdownAbandonsARequestUnderWay) {
    sandbox::Faults slow;
    slow.pathPrefix = "/api/managed-customers/me";
    slow.latencyMs = 20000;
    server_->setFaults(slow);
    std::atomic<bool> done{false};
    QString answer;
    std::thread asking([&] {
        const http::ScopedRequestLimits abandon({.abandonAtShutdown = true});
        answer = ApiGet(url("/api/managed-customers/me"), SessionCredentials::instance().authorization());
        done = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return !requests().empty(); }, std::chrono::seconds(10)));
    RequestShutdown();
    const bool ended = WaitUntil([&] { return done.load(); }, std::chrono::seconds(5));
    server_->stop();  // ends the slow answer either way
    asking.join();
    ResetShutdown();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(answer.startsWith(QLatin1String("Error: ")));
}

// One deadline over every request of a scope (the close's bound): a slow answer ends at it, and nothing
// is sent once it has passed.
TEST_F(RequestBudgetTest, AScopesDeadlineBoundsEveryRequestInIt) {
    sandbox::Faults slow;
    slow.pathPrefix = "/api/managed-customers/me";
    slow.latencyMs = 20000;
    server_->setFaults(slow);
    const http::ScopedRequestLimits close({.deadline = QDeadlineTimer(1500)});
    const QString address = url("/api/managed-customers/me");
    const QString authorization = SessionCredentials::instance().authorization();
    EXPECT_TRUE(ApiGet(address, authorization).startsWith(QLatin1String("Error: ")));
    EXPECT_TRUE(ApiGet(address, authorization).startsWith(QLatin1String("Error: ")));
    EXPECT_EQ(requests().size(), 1u);
    server_->stop();
}

TEST(RequestBudgetRates, ShrinksOnceABurstAndGrowsBackAsCallsPass) {
    http::RequestBudget& budget = http::RequestBudget::instance();
    budget.reset();
    const QString customer = QStringLiteral("42");
    EXPECT_DOUBLE_EQ(budget.inForce(customer, 10), 10);
    budget.refused(customer, 10);  // a lone 429: the retry takes its own turn, the rate stays
    EXPECT_DOUBLE_EQ(budget.inForce(customer, 10), 10);
    budget.refused(customer, 10);  // another within the second: a burst
    EXPECT_DOUBLE_EQ(budget.inForce(customer, 10), 5);
    budget.refused(customer, 10);  // the same burst
    EXPECT_DOUBLE_EQ(budget.inForce(customer, 10), 5);
    for (int i = 0; i < 12; ++i) budget.passed(customer, 10);
    EXPECT_NEAR(budget.inForce(customer, 10), 9.8, 1e-9);
    for (int i = 0; i < 12; ++i) budget.passed(customer, 10);
    EXPECT_DOUBLE_EQ(budget.inForce(customer, 10), 10);
    EXPECT_DOUBLE_EQ(budget.inForce(QStringLiteral("43"), 10), 10);  // another customer's budget is its own
    budget.reset();
}

// Three turns a second may come close together (a quarter interval apart), the fourth only once the span of
// the first three at a little under the rate has passed (3 / 2.91 s, not 1 s), so that the time calls take to
// reach the ad centre does not put a fourth within their second.
TEST(RequestBudgetRates, TurnsComeAsTheCentreCountsALittleUnderTheRate) {
    http::RequestBudget& budget = http::RequestBudget::instance();
    budget.reset();
    const QString customer = QStringLiteral("spacing");
    using Clock = http::RequestBudget::Clock;
    using std::chrono::milliseconds;
    const auto before = Clock::now();
    ASSERT_TRUE(budget.takeTurn(customer, 3, before + milliseconds(100), {}));
    const auto after = Clock::now();
    // The second not at once (a quarter interval, 86 ms, after the first) ...
    EXPECT_FALSE(budget.takeTurn(customer, 3, before + milliseconds(80), {}));
    // ... but with the third without waiting an interval (0.33 s) each.
    EXPECT_TRUE(budget.takeTurn(customer, 3, before + milliseconds(500), {}));
    EXPECT_TRUE(budget.takeTurn(customer, 3, before + milliseconds(500), {}));
    // The fourth is due past 1.02 s from the first: a deadline before that is refused at once ...
    EXPECT_FALSE(budget.takeTurn(customer, 3, before + milliseconds(1020), {}));
    // ... and by 1.04 s: a deadline after it gets the turn.
    EXPECT_TRUE(budget.takeTurn(customer, 3, after + milliseconds(1040), {}));
    budget.reset();
}

TEST(RequestBudgetRates, RetryAfterInSecondsOrAsADate) {
    struct Case {
        QStringList lines;
        long long ms;
    };
    const Case cases[] = {
        {{QStringLiteral("Content-Type: application/json")}, -1},
        {{QStringLiteral("Retry-After: 3")}, 3000},
        {{QStringLiteral("retry-after:  0.5 ")}, 500},
        {{QStringLiteral("Retry-After: soon")}, -1},
        {{QStringLiteral("Retry-After: Mon, 01 Jan 2001 00:00:00 GMT")}, 0},  // already past
    };
    for (const Case& c : cases) {
        http::Exchange e;
        e.headerLines = c.lines;
        EXPECT_EQ(http::RetryAfter(e).count(), c.ms) << c.lines.join(QLatin1Char('|')).toStdString();
    }
}

// Threads that ask the budget for turns, each again as soon as it has one, until stopped; the claims of
// the turns in the order given.
class TurnTakers {
  public:
    explicit TurnTakers(double perSecond) : perSecond_(perSecond) {}
    ~TurnTakers() { stop(); }
    void add(http::TurnClaim claim, int threads = 1) {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this, claim] {
                auto& budget = http::RequestBudget::instance();
                while (!stop_) {
                    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    if (!budget.takeTurn(
                            kCustomer, perSecond_, deadline, [this] { return !stop_.load(); }, claim))
                        continue;
                    std::lock_guard guard(lock_);
                    given_.push_back(claim);
                }
            });
    }
    std::size_t given() {
        std::lock_guard guard(lock_);
        return given_.size();
    }
    std::vector<http::TurnClaim> stop() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        std::lock_guard guard(lock_);
        return given_;
    }

  private:
    static inline const QString kCustomer = QStringLiteral("turns");
    double perSecond_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<http::TurnClaim> given_;
    std::vector<std::thread> threads_;
};

// Three loops of one customer at a low rate: one asks with its own thread and seven checks ahead, one
// with three threads, one with one. Each gets about a third of the turns, not a share by its threads.
TEST(RequestBudgetTurns, LoopsShareTheBudgetEvenlyWhateverTheirThreads) {
    http::RequestBudget::instance().reset();
    TurnTakers takers(30);
    takers.add({1, false});
    takers.add({1, true}, 7);
    takers.add({2, false}, 3);
    takers.add({3, false});
    ASSERT_TRUE(WaitUntil([&] { return takers.given() >= 60; }, std::chrono::seconds(10)));
    const std::vector<http::TurnClaim> given = takers.stop();
    std::map<std::uintptr_t, int> share;
    for (std::size_t i = 0; i < 60; ++i) ++share[given[i].loop];
    for (const std::uintptr_t loop : {1u, 2u, 3u}) {
        EXPECT_GE(share[loop], 17) << loop;
        EXPECT_LE(share[loop], 23) << loop;
    }
    http::RequestBudget::instance().reset();
}

// A loop's own call (its bid) takes the loop's next turn, before the checks it asked ahead that wait.
TEST(RequestBudgetTurns, ALoopsOwnCallGoesBeforeItsChecksAskedAhead) {
    http::RequestBudget::instance().reset();
    TurnTakers takers(20);
    takers.add({1, true}, 4);
    ASSERT_TRUE(WaitUntil([&] { return takers.given() >= 4; }, std::chrono::seconds(5)));
    takers.add({1, false});
    const std::size_t before = takers.given();
    ASSERT_TRUE(WaitUntil([&] { return takers.given() >= before + 8; }, std::chrono::seconds(5)));
    const std::vector<http::TurnClaim> given = takers.stop();
    const auto first = std::find_if(given.begin() + static_cast<std::ptrdiff_t>(before), given.end(),
                                    [](const http::TurnClaim& c) { return !c.askedAhead; });
    ASSERT_NE(first, given.end());
    // It asks again at once, so every turn from its first on is its own while the checks wait.
    EXPECT_LE(first - given.begin(), static_cast<std::ptrdiff_t>(before) + 1);
    EXPECT_EQ(std::count_if(first, given.end(), [](const http::TurnClaim& c) { return c.askedAhead; }), 0);
    http::RequestBudget::instance().reset();
}

}  // namespace
