#pragma once
// What a keyword table's cell shows, beside what it holds: a rank of 0 is an ad that is not shown, and
// a bid held at the row's maximum or minimum says so. The cells keep their values; only the view
// shows these texts.
#include <QString>

namespace velbrin {

inline const QString kRankNotShown = QStringLiteral("미노출");
inline const QString kBidAtMaximum = QStringLiteral(" (최대)");
inline const QString kBidAtMinimum = QStringLiteral(" (최소)");

// The shown text of the KeywordGrid cell of `column` holding `text`; the row's MaxBid and MinBid
// cells are read for the bid.
QString ShownKeywordCell(int column, const QString& text, const QString& maxBid, const QString& minBid);

}  // namespace velbrin
