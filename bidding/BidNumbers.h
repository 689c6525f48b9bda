#pragma once
// Numbers in table cells are decimal text read through DigitsOnly.
#include <QString>
#include <cstdint>

namespace velbrin {

// Digits of the cell as a number. Values beyond 12 digits (no real bid comes near) saturate,
// so that ladder arithmetic cannot overflow.
std::int64_t CellNumber(const QString& text);

inline constexpr std::int64_t kLowestBid = 70;   // lowest estimate for another rank, and of a candidate
inline constexpr std::int64_t kLowestStep = 10;  // smallest step between neighbouring ranks
inline constexpr int kLadderRungs = 15;

}  // namespace velbrin
