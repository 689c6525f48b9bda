#include "app/model/KeywordCells.h"

#include "common/Table.h"

#include <optional>

namespace velbrin {

namespace {

std::optional<qint64> Number(const QString& text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace

QString ShownKeywordCell(int column, const QString& text, const QString& maxBid, const QString& minBid) {
    if (column == KeywordGrid::CurrentRank)
        return text.trimmed() == QLatin1String("0") ? kRankNotShown : text;
    if (column != KeywordGrid::BidAmt) return text;
    const auto bid = Number(text);
    if (!bid) return text;
    const auto max = Number(maxBid);
    const auto min = Number(minBid);
    // A bid beyond the row's limits (set under another option file, or by hand in the ad centre) says
    // so: it is not held at this row's limit.
    if (max && *max > 0 && *bid > *max) return text + QStringLiteral(" (최대 %1 초과)").arg(*max);
    if (max && *max > 0 && *bid == *max) return text + kBidAtMaximum;
    if (min && *min > 0 && *bid < *min) return text + QStringLiteral(" (최소 %1 미만)").arg(*min);
    if (min && *min > 0 && *bid == *min) return text + kBidAtMinimum;
    return text;
}

}  // namespace velbrin
