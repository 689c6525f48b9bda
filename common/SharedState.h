#pragma once
// Program-wide switches and balances read from every thread.
#include <atomic>
#include <cstdint>

namespace velbrin {

inline std::atomic<bool> DebugMode{false};           // verbose log lines
inline std::atomic<bool> RankDataView_Debug{false};  // raw rank and bid answers in the log
inline std::atomic<bool> LoginInProgress{false};     // an automated sign-in runs
inline std::atomic<std::int64_t> BizMoneyBalance{0};
inline std::atomic<std::int64_t> BizMoneyLastKnown{0};
inline std::atomic<bool> BizMoneyKnown{false};  // a balance answer has been read

}  // namespace velbrin
