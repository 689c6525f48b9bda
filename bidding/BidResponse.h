#pragma once
// Reads the amount the platform holds from the answer to a bid.
#include <QString>

#include <map>
#include <optional>

namespace velbrin {

// The text of the first element's "bidAmt" (a number as written); raises BidError otherwise.
QString ReadBidResponse(const QString& answer);

// The answer to an update of several keywords, split by keyword: each element's own answer (an array of
// that one element, as an update of one keyword is answered), by its nccKeywordId; the first element of
// an id wins. nullopt when the answer is no list of them (the update was refused as a whole).
std::optional<std::map<QString, QString>> SplitBidResponse(const QString& answer);

}  // namespace velbrin
