/*
 * Reads cell numbers with a saturating ceiling, and gives the message of a caught failure.
 */
#include "bidding/BidNumbers.h"

#include "bidding/BidError.h"
#include "common/Text.h"

namespace velbrin {

std::int64_t CellNumber(const QString& text) {
    constexpr std::int64_t kCeiling = 999'999'999'999;
    QString digits = DigitsOnly(text);
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    // Zeros are stripped first, so a padded "000000000000070" counts as 2 digits and reads 70, not
    // the ceiling.
    if (digits.size() > 12) return kCeiling;
    return digits.toLongLong();
}

QString FailureText(const std::exception& e) {
    if (const auto* bid = dynamic_cast<const BidError*>(&e)) return bid->message();
    return QString::fromUtf8(e.what());
}

}  // namespace velbrin
