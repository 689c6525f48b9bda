#pragma once
// One pass of a bid loop over a keyword table: skip tests, rank check, ladder and bid per row.
#include "common/Log.h"
#include "common/Table.h"

namespace velbrin {

inline constexpr int kCaptchaPauseMs = 30000;
inline constexpr int kLoginWaitSteps = 100;

// label: the favorites label the table was filled from, for the history (empty for the group loops).
void KeywordPass(KeywordGrid& grid, LogChannel logMode, const QString& label = {});

}  // namespace velbrin
