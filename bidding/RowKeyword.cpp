/*
 * Records which keyword a row holds and checks later, by the KeywordId cell alone, whether the row
 * still holds it.
 */
#include "bidding/RowKeyword.h"

#include "bidding/LogFormat.h"
#include "common/Log.h"

namespace velbrin {

RowKeyword RowKeywordOf(const KeywordGrid& grid, int row) {
    // Holding the table keeps the id and the keyword text from being read across a rebuild.
    const auto held = grid.hold();
    return {grid.cell(KeywordGrid::KeywordId, row), grid.cell(KeywordGrid::Keyword, row)};
}

bool StillHolds(const KeywordGrid& grid, int row, const RowKeyword& turn, LogChannel logMode) {
    // Only the id decides; the keyword text is used for the log line.
    if (grid.cell(KeywordGrid::KeywordId, row) == turn.id) return true;
    logw(Fmt(u"[%s] 키워드 행 변경됨 - 입찰 않음", {turn.keyword}), logMode);
    return false;
}

}  // namespace velbrin
