#pragma once
// Program-wide switches and balances read from every thread.
#include <atomic>
#include <cstdint>
#include <optional>

namespace velbrin {

inline std::atomic<bool> DebugMode{false};           // verbose log lines
inline std::atomic<bool> RankDataView_Debug{false};  // raw rank and bid answers in the log
inline std::atomic<bool> LoginInProgress{false};     // an automated sign-in runs
inline std::atomic<std::int64_t> BizMoneyBalance{0};
inline std::atomic<std::int64_t> BizMoneyLastKnown{0};
inline std::atomic<bool> BizMoneyKnown{false};  // a balance answer has been read
// BizMoneyBalance reads 0 while a check runs and after one that failed; what the program decides on is
// the last balance actually read: a failed read is no balance of 0.
inline std::atomic<std::int64_t> BizMoneyLastRead{0};
inline std::atomic<std::uint64_t> BizMoneyReads{0};  // balances read since start
inline std::atomic<bool> BizMoneyReadFailed{false};  // the latest check could not read the balance

// A check read this balance.
inline void NoteBalanceRead(std::int64_t balance) {
    BizMoneyBalance = balance;
    BizMoneyLastRead = balance;
    BizMoneyKnown = true;
    BizMoneyReadFailed = false;
    ++BizMoneyReads;
}
// The balance the loops' floors, their alerts and the history rest on; none before a first read.
inline std::optional<std::int64_t> BalanceForDecisions() {
    if (!BizMoneyKnown.load()) return std::nullopt;
    return BizMoneyLastRead.load();
}

}  // namespace velbrin
