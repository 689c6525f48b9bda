#pragma once
// Reads the amount the platform holds from the answer to a bid.
#include <QString>

namespace velbrin {

// The text of the first element's "bidAmt" (a number as written); raises BidError otherwise.
QString ReadBidResponse(const QString& answer);

}  // namespace velbrin
