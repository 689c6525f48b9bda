/*
 * Keeps the installed sink as a shared pointer behind a mutex, with an atomic flag for the cheap
 * check.
 */
#include "bidding/BidHistory.h"

#include "common/Clock.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace velbrin {

namespace {

std::mutex g_lock;
std::shared_ptr<const BidHistorySink> g_sink;
std::atomic<bool> g_wanted{false};

}  // namespace

void SetBidHistorySink(BidHistorySink sink) {
    std::lock_guard lock(g_lock);
    // An empty function installs no sink, so BidHistoryWanted turns false and reports are dropped.
    g_sink = sink ? std::make_shared<const BidHistorySink>(std::move(sink)) : nullptr;
    g_wanted = g_sink != nullptr;
}

bool BidHistoryWanted() {
    return g_wanted.load(std::memory_order_relaxed);
}

void ReportBidHistory(BidHistoryRecord&& record) {
    std::shared_ptr<const BidHistorySink> sink;
    {
        std::lock_guard lock(g_lock);
        sink = g_sink;
    }
    // The sink is copied under the lock and called outside it, so replacing it meanwhile cannot
    // destroy the one in use.
    if (!sink) return;
    record.atMs = CurrentClock().now().toMSecsSinceEpoch();
    const SessionCredentials& session = SessionCredentials::instance();
    // A caller's own account and customer id are kept, and the session only fills blanks.
    if (record.account.isEmpty()) record.account = session.login_id();
    if (record.customerId.isEmpty()) record.customerId = session.CustomerId();
    if (const auto balance = BalanceForDecisions()) record.balance = *balance;
    (*sink)(std::move(record));
}

}  // namespace velbrin
