#pragma once
// Reading the account's refundable balance (biz money) and the vendor's notices. The window runs the
// checks; these functions build the request, judge the answer and write the log lines.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace velbrin {

// AdAuthApiBase + "/api/managed-customers/me".
QString BizMoneyUrl();
// True when the answer carries any of the texts by which the ad centre says the sign-in has expired.
bool NeedsRelogin(const QString& answer);
// "#,##0": groups of three digits, no fraction, a leading '-' for a negative amount.
QString FormatWon(std::int64_t amount);
// product + " [" + FormatWon(balance) + "]"
QString BizMoneyTitle(const QString& product, std::int64_t balance);
// After a check that could not read the balance: the last balance read, and that the read failed.
QString BizMoneyFailedTitle(const QString& product, std::int64_t lastRead);

struct BalanceAnswer {
    std::int32_t balance = 0;
    bool showInTitle = true;  // false when the answer's account could not be read
    bool read = false;        // the answer held a balance
};
// Reads "account"."refundableAmt" of an answer that is not a re-login answer, logging what it found.
BalanceAnswer ReadBalanceAnswer(const QString& answer);

// The texts of a notices answer in order (each element's text form); nothing when it is not a JSON array.
std::optional<QStringList> ParseNotices(const QString& answer);

}  // namespace velbrin
