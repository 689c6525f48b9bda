#pragma once
// Keyword-table columns the bid engine walks as lists: the rank ladder's bid estimates and the fields of
// one keyword option record. Both are named by KeywordGrid's columns.
#include "common/Table.h"

#include <array>
#include <cstddef>

namespace velbrin {

// Column of the keyword table that holds the bid estimate of rank r (entry r-1).
inline constexpr std::array<int, 15> RankColumnMap = [] {
    std::array<int, 15> columns{};
    for (std::size_t r = 0; r < columns.size(); ++r) columns[r] = KeywordGrid::RankBid1 + static_cast<int>(r);
    return columns;
}();
static_assert(RankColumnMap.back() == KeywordGrid::RankBid15);

// Keyword-table columns written, in this order, into one record of a keyword option file. The order is
// the file's: saved files are read back by position.
inline constexpr std::array<int, 12> OptionColumns = {
    KeywordGrid::Selected,   KeywordGrid::AdgroupId,   KeywordGrid::KeywordId, KeywordGrid::Keyword,
    KeywordGrid::TargetRank, KeywordGrid::CurrentRank, KeywordGrid::MaxBid,    KeywordGrid::MinBid,
    KeywordGrid::Device,     KeywordGrid::BidStep,     KeywordGrid::Region,    KeywordGrid::Selected};

}  // namespace velbrin
