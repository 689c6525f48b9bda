#pragma once
// The keyword a table row held when its turn in a pass began. The table may be rebuilt meanwhile (a new
// group choice, a reload), leaving another keyword in that row; nothing of one keyword may then be
// written into, or bid for, the other.
#include "common/Log.h"
#include "common/Table.h"

#include <QString>

namespace velbrin {

struct RowKeyword {
    QString id;       // KeywordId
    QString keyword;  // Keyword, for the log lines
};

// The row's keyword now.
RowKeyword RowKeywordOf(const KeywordGrid& grid, int row);

// True when the row still holds the keyword; otherwise logs "[keyword] 키워드 행 변경됨 - 입찰 않음".
// Hold the table around the call and whatever the answer allows.
bool StillHolds(const KeywordGrid& grid, int row, const RowKeyword& turn, LogChannel logMode);

}  // namespace velbrin
