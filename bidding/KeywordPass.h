#pragma once
// One pass of a bid loop over a keyword table: skip tests, rank check, ladder and bid per row.
#include "common/Table.h"

namespace velbrin {

inline constexpr int kCaptchaPauseMs = 30000;
inline constexpr int kLoginWaitSteps = 100;

void KeywordPass(KeywordGrid& grid, int logMode);

}  // namespace velbrin
