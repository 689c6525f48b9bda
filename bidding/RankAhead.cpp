#include "bidding/RankAhead.h"

#include "api/RequestBudget.h"
#include "bidding/KeywordPass.h"
#include "common/Wait.h"

namespace velbrin {

RankAhead::RankAhead(int workers) {
    // The workers send under the limits of the pass's thread (the close's deadline), and give up a
    // request under way when the program closes: nobody waits for a check asked ahead then. Their turns
    // in the budget are the pass's loop's, after its own calls.
    http::ScopedRequestLimits::Limits limits;
    if (const auto* outer = http::ScopedRequestLimits::current()) limits = *outer;
    limits.abandonAtShutdown = true;
    limits.loop = http::CurrentLoop();
    limits.askedAhead = true;
    for (int i = 0; i < workers; ++i)
        workers_.emplace_back([this, limits] {
            const http::ScopedRequestLimits scope(limits);
            work();
        });
}

RankAhead::~RankAhead() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void RankAhead::ask(int row, const PreviewAsk& ask) {
    {
        std::lock_guard guard(lock_);
        const auto it = entries_.find(row);
        if (it != entries_.end() && it->second.begun && !it->second.done) return;  // asked already
        entries_[row] = Entry{ask};
        queue_.push_back(row);
    }
    changed_.notify_one();
}

std::optional<RankAhead::Asked> RankAhead::take(int row) {
    std::unique_lock guard(lock_);
    const auto it = entries_.find(row);
    if (it == entries_.end()) return std::nullopt;
    if (!it->second.begun) {
        std::erase(queue_, row);
        entries_.erase(it);
        return std::nullopt;
    }
    changed_.wait(guard, [&] { return it->second.done; });
    Asked asked{std::move(it->second.ask), std::move(it->second.answers)};
    entries_.erase(it);
    return asked;
}

void RankAhead::forgetQueued() {
    std::lock_guard guard(lock_);
    for (const int row : queue_) entries_.erase(row);
    queue_.clear();
}

void RankAhead::forgetBefore(int row) {
    std::lock_guard guard(lock_);
    for (auto it = entries_.begin(); it != entries_.end() && it->first < row;) {
        if (it->second.begun && !it->second.done) {
            ++it;  // its worker still writes into it
            continue;
        }
        std::erase(queue_, it->first);
        it = entries_.erase(it);
    }
}

void RankAhead::work() {
    std::unique_lock guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        const int row = queue_.front();
        queue_.pop_front();
        Entry& entry = entries_.at(row);
        entry.begun = true;
        const PreviewAsk ask = entry.ask;
        guard.unlock();
        QStringList answers;
        try {
            LoginWait(kLoginWaitSteps);  // no request while a sign-in runs, as at the row's own turn
            if (!ShutdownRequested()) answers = AskPreview(ask);
        } catch (...) {
            answers.clear();  // nothing read: the turn asks again itself
        }
        guard.lock();
        // The entry stays until it is done: take() and forgetBefore() leave a begun one alone.
        Entry& done = entries_.at(row);
        done.answers = std::move(answers);
        done.done = true;
        changed_.notify_all();
    }
}

}  // namespace velbrin
