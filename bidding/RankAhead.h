#pragma once
// Rank checks asked ahead of a keyword pass ([Network] Concurrency above 1): worker threads ask the
// previews of the next rows while the pass decides and bids the row whose turn it is. They log and
// write nothing: the pass reads their answers at the row's turn, so each keyword's lines come together
// and in the order of one keyword after another. Every request takes its turn from the customer's
// budget like any other; one under way is abandoned at shutdown, and nothing outlives the object.
#include "bidding/RankCheck.h"

#include <QStringList>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velbrin {

class RankAhead {
  public:
    explicit RankAhead(int workers);
    ~RankAhead();  // forgets what is queued and waits for the checks under way
    RankAhead(const RankAhead&) = delete;
    RankAhead& operator=(const RankAhead&) = delete;

    void ask(int row, const PreviewAsk& ask);
    // The row's check as asked ahead, waiting while a worker asks it; nullopt when it was never asked,
    // or not yet begun (the pass then asks it itself).
    struct Asked {
        PreviewAsk ask;
        QStringList answers;
    };
    std::optional<Asked> take(int row);
    // Forgets the checks not begun and those of rows before `row`.
    void forgetQueued();
    void forgetBefore(int row);

  private:
    struct Entry {
        PreviewAsk ask;
        bool begun = false, done = false;
        QStringList answers;
    };
    void work();

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<int> queue_;
    std::map<int, Entry> entries_;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace velbrin
