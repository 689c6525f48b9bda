#pragma once
// Where the own ad stands now: asks the impression preview for the row's keyword and writes the
// rank and the number of ads shown into the row.
#include "bidding/RowKeyword.h"
#include "common/Log.h"
#include "common/Table.h"

#include <QStringList>
#include <optional>

namespace velbrin {

inline constexpr int kRankAttempts = 4;
inline constexpr int kRankRetryWaitMs = 200;
inline constexpr int kUnknownRank = -1;     // no attempt gave a readable answer
inline constexpr int kRowChangedRank = -2;  // the row holds another keyword now

// Writes CurrentRank and AdCount of the row and returns the rank (0 not shown, -4 captcha). When no
// answer could be read the rank is unknown: both cells are emptied and kUnknownRank is returned. When
// the row no longer holds the turn's keyword, before the request or once the answer is in, nothing is
// written and kRowChangedRank is returned.
int CheckRank(KeywordGrid& grid, int row, LogChannel logMode, const RowKeyword& turn);
// The same for the keyword the row holds now.
inline int CheckRank(KeywordGrid& grid, int row, LogChannel logMode) {
    return CheckRank(grid, row, logMode, RowKeywordOf(grid, row));
}

// What a rank check asks for a row: its keyword's preview address and the host its ad shows.
struct PreviewAsk {
    RowKeyword turn;
    QString keyword, host, url;
    bool operator==(const PreviewAsk& o) const {
        return turn.id == o.turn.id && keyword == o.keyword && host == o.host && url == o.url;
    }
};
// Read under the table's hold; nullopt (nothing logged) when the row no longer holds the turn's keyword.
std::optional<PreviewAsk> PreviewAskOf(const KeywordGrid& grid, int row, const RowKeyword& turn);
// The answers of the check's attempts, as CheckRank asks them (again after an unreadable answer, 200 ms
// later, at most kRankAttempts), logging nothing and writing nothing: a check asked ahead of its turn.
QStringList AskPreview(const PreviewAsk& ask);
// CheckRank on answers asked ahead by AskPreview for the row's keyword: the same lines, cells and result.
int CheckRankWith(KeywordGrid& grid, int row, LogChannel logMode, const PreviewAsk& ask,
                  const QStringList& answers);

}  // namespace velbrin
