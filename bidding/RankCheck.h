#pragma once
// Where the own ad stands now: asks the impression preview for the row's keyword and writes the
// rank and the number of ads shown into the row.
#include "common/Table.h"

namespace velbrin {

inline constexpr int kRankAttempts = 4;
inline constexpr int kRankRetryWaitMs = 200;

// Writes CurrentRank and AdCount of the row and returns the rank (0 not shown, -4 captcha).
int CheckRank(KeywordGrid& grid, int row, int logMode);

}  // namespace velbrin
