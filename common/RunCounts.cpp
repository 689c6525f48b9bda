/*
 * Keeps one process-wide set of counters, per account and per loop name within each account, all
 * changed under one mutex. Each recorder creates the account's entry on first use. snapshot hands
 * out a full copy, so a reader never holds the lock while it looks.
 */
#include "common/RunCounts.h"

#include "common/SessionCredentials.h"

#include <algorithm>

namespace velbrin {

RunCounts& RunCounts::instance() {
    static RunCounts counts;
    return counts;
}

void RunCounts::loopRunning(const QString& account, const QString& loop, bool running) {
    std::lock_guard guard(lock_);
    // A start creates the entry for this account and loop. A stop only clears flags that already
    // exist and creates no entry.
    if (running) {
        accounts_[account].loops[loop].running = true;
        return;
    }
    // The account may have changed while the loop ran: it has stopped for every account.
    for (auto& [name, counts] : accounts_) {
        const auto found = counts.loops.find(loop);
        if (found != counts.loops.end()) found->second.running = false;
    }
}

void RunCounts::passEnded(const QString& account, const QString& loop, std::int64_t startMs,
                          std::int64_t endMs, int checked, int atTarget) {
    std::lock_guard guard(lock_);
    LoopCounts& l = accounts_[account].loops[loop];
    ++l.passes;
    l.lastPassEndMs = endMs;
    // Clamped so that a clock stepping back gives 0 rather than a negative duration: start 1000
    // and end 900 give 0.
    l.lastPassMs = std::max<std::int64_t>(endMs - startMs, 0);
    l.checked = checked;
    l.atTarget = atTarget;
}

void RunCounts::loopWait(const QString& account, const QString& loop, int seconds) {
    std::lock_guard guard(lock_);
    accounts_[account].loops[loop].waitSeconds = seconds;
}

void RunCounts::bidSent(const QString& account, bool changed) {
    std::lock_guard guard(lock_);
    AccountCounts& a = accounts_[account];
    ++a.bidsSent;
    if (changed) ++a.bidsChanged;
}

void RunCounts::request(const QString& account, const QString& kind, int status, double seconds) {
    std::lock_guard guard(lock_);
    AccountCounts& a = accounts_[account];
    ++a.requests[{kind, status}];
    // lower_bound finds the first bound not below the time, so each bound belongs to its own
    // bucket. For example, 0.1 s lands in bucket 1, 0.3 s in bucket 3 (up to 0.5), and 75 s, above
    // 60, in bucket 10, the last one.
    const auto bound = std::lower_bound(kRequestSecondsBounds.begin(), kRequestSecondsBounds.end(), seconds);
    ++a.requestTimes.buckets[static_cast<std::size_t>(bound - kRequestSecondsBounds.begin())];
    ++a.requestTimes.count;
    a.requestTimes.sumSeconds += seconds;
}

void RunCounts::balanceRead(const QString& account, std::optional<std::int64_t> balance) {
    std::lock_guard guard(lock_);
    AccountCounts& a = accounts_[account];
    ++a.balanceReads;
    // A failed read raises the failure count and keeps the previous balance, so balance stays the
    // last good one.
    if (balance)
        a.balance = balance;
    else
        ++a.balanceFailures;
}

void RunCounts::signIn(const QString& account, bool ok) {
    std::lock_guard guard(lock_);
    AccountCounts& a = accounts_[account];
    ++a.signIns;
    if (!ok) ++a.signInFailures;
}

void RunCounts::journalSize(const QString& account, int size) {
    std::lock_guard guard(lock_);
    accounts_[account].journalSize = size;
}

void RunCounts::keyword(const QString& account, const QString& keywordId, const KeywordFigures& figures) {
    std::lock_guard guard(lock_);
    // Figures that arrive while keywords are not wanted are dropped rather than stored.
    if (keywordsWanted_) accounts_[account].keywords[keywordId] = figures;
}

void RunCounts::setKeywordsWanted(bool wanted) {
    std::lock_guard guard(lock_);
    keywordsWanted_ = wanted;
    // Turning keywords off also empties what was gathered, so no later snapshot carries old
    // keyword figures.
    if (!wanted)
        for (auto& [name, a] : accounts_) a.keywords.clear();
}

bool RunCounts::keywordsWanted() const {
    std::lock_guard guard(lock_);
    return keywordsWanted_;
}

void RunCounts::setBudgetReader(BudgetReader reader) {
    std::lock_guard guard(lock_);
    budget_ = std::move(reader);
}

std::optional<double> RunCounts::budget(const QString& account) const {
    BudgetReader reader;
    {
        std::lock_guard guard(lock_);
        // The reader is copied under the lock and called outside it, so a slow reader never holds
        // up the counters.
        reader = budget_;
    }
    return reader ? reader(account) : std::nullopt;
}

std::map<QString, AccountCounts> RunCounts::snapshot() const {
    std::lock_guard guard(lock_);
    return accounts_;
}

void RunCounts::reset() {
    std::lock_guard guard(lock_);
    accounts_.clear();
    keywordsWanted_ = false;
    budget_ = nullptr;
}

QString CountedAccount() {
    return SessionCredentials::instance().login_id();
}

QString LoopNameOfChannel(int logChannel) {
    // Only channels 1 and 2 name their own loops; every other value, including 0 and negatives,
    // gives BasicLoop.
    switch (logChannel) {
        case 1:
            return QStringLiteral("GroupLoop");
        case 2:
            return QStringLiteral("LabelLoop");
        default:
            return QStringLiteral("BasicLoop");
    }
}

}  // namespace velbrin
