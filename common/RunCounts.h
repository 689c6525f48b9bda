#pragma once
// What the engine counts while it runs, per account (the signed-in login id): the loops' states and
// passes, rank checks, bids, requests, balance reads, sign-ins and the size of the BZ journal. Whoever
// wants to look (the metrics room) reads a snapshot; nothing here knows who looks. Counting takes one
// short lock and never waits on anything else.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace velbrin {

// The upper bounds (seconds) of the request-time buckets; the last bucket is everything above.
inline constexpr std::array<double, 10> kRequestSecondsBounds{0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};

struct LoopCounts {
    bool running = false;
    std::uint64_t passes = 0;  // passes that went over the whole table
    std::optional<std::int64_t> lastPassEndMs;
    std::int64_t lastPassMs = 0;  // how long the last pass took
    int waitSeconds = 0;          // the wait after a pass, as last set
    int checked = 0;              // keywords whose rank was read in the last pass
    int atTarget = 0;             // of those, keywords at their target rank
};

struct RequestTimes {
    std::array<std::uint64_t, kRequestSecondsBounds.size() + 1> buckets{};  // not cumulative
    std::uint64_t count = 0;
    double sumSeconds = 0;
};

struct KeywordFigures {
    int rank = -1;  // below 0: not read
    int target = 0;
    std::optional<std::int64_t> bid;
};

struct AccountCounts {
    std::map<QString, LoopCounts> loops;  // by loop thread name ("BasicLoop", ...)
    std::uint64_t bidsSent = 0, bidsChanged = 0;
    // Answers by request kind and HTTP status (0: no answer at all).
    std::map<std::pair<QString, int>, std::uint64_t> requests;
    RequestTimes requestTimes;
    std::optional<std::int64_t> balance;  // the balance last read; none before the first good read
    std::uint64_t balanceReads = 0, balanceFailures = 0;
    std::uint64_t signIns = 0, signInFailures = 0;
    std::optional<int> journalSize;              // keywords listed in the BZ journal
    std::map<QString, KeywordFigures> keywords;  // by keyword id, only while keywordsWanted()
};

class RunCounts {
  public:
    static RunCounts& instance();

    void loopRunning(const QString& account, const QString& loop, bool running);
    void passEnded(const QString& account, const QString& loop, std::int64_t startMs, std::int64_t endMs,
                   int checked, int atTarget);
    void loopWait(const QString& account, const QString& loop, int seconds);
    void bidSent(const QString& account, bool changed);
    void request(const QString& account, const QString& kind, int status, double seconds);
    // nullopt: the read failed (no answer, a refusal, an answer without the amount).
    void balanceRead(const QString& account, std::optional<std::int64_t> balance);
    void signIn(const QString& account, bool ok);
    void journalSize(const QString& account, int size);
    void keyword(const QString& account, const QString& keywordId, const KeywordFigures& figures);

    // Figures per keyword are kept only while wanted (their number grows with the account).
    void setKeywordsWanted(bool wanted);
    bool keywordsWanted() const;

    // The request budget in force for the account (requests per second); none while the transport
    // keeps no budget. The transport's budget installs its reader; the reader must not block.
    using BudgetReader = std::function<std::optional<double>(const QString& account)>;
    void setBudgetReader(BudgetReader reader);
    std::optional<double> budget(const QString& account) const;

    std::map<QString, AccountCounts> snapshot() const;
    void reset();  // tests

  private:
    RunCounts() = default;
    mutable std::mutex lock_;
    std::map<QString, AccountCounts> accounts_;
    bool keywordsWanted_ = false;
    BudgetReader budget_;
};

// The account the counts go to: the session's login id.
QString CountedAccount();
// The name of the loop thread whose passes log on the channel (the table passes of the loops).
QString LoopNameOfChannel(int logChannel);

}  // namespace velbrin
