/*
 * Builds the balance address, spots sign-in expiry, formats won amounts and parses the balance and
 * notices answers. ReadBalanceAnswer accepts only an integer that fits in 32 bits, and every
 * failure path returns early with read left false.
 */
#include "api/BizMoney.h"

#include "common/Endpoints.h"
#include "common/Log.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace velbrin {

QString BizMoneyUrl() {
    return CurrentEndpoints().AdAuthApiBase + QStringLiteral("/api/managed-customers/me");
}

bool NeedsRelogin(const QString& answer) {
    // Matched case-sensitively anywhere in the answer, a raw status line included.
    static const char* const markers[] = {"HTTP/1.1 401", "LOGIN_NEEDED", "JWT_TOKEN_EXPIRED",
                                          "The request is unauthorized"};
    for (const char* marker : markers)
        if (answer.contains(QLatin1String(marker), Qt::CaseSensitive)) return true;
    return false;
}

QString FormatWon(std::int64_t amount) {
    // Digits of the magnitude as unsigned, so the lowest value keeps its sign and digits.
    const std::uint64_t magnitude = amount < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(amount)
                                               : static_cast<std::uint64_t>(amount);
    const QString digits = QString::number(magnitude);
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that begins a group of three counted from the right:
        // "1234567" has 7 digits, so commas come before i=1 and i=4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[i];
    }
    return amount < 0 ? QLatin1Char('-') + out : out;
}

QString BizMoneyTitle(const QString& product, std::int64_t balance) {
    return product + QStringLiteral(" [") + FormatWon(balance) + QLatin1Char(']');
}

QString BizMoneyFailedTitle(const QString& product, std::int64_t lastRead) {
    return BizMoneyTitle(product, lastRead) + QStringLiteral(" - 비즈머니 확인 실패");
}

BalanceAnswer ReadBalanceAnswer(const QString& answer) {
    BalanceAnswer result;
    const auto json = nlohmann::json::parse(answer.toStdString(), nullptr, false);
    // Unparseable or non-object JSON and a missing account keep showInTitle true, with balance 0
    // and read false.
    if (json.is_discarded() || !json.is_object()) {
        logw(QStringLiteral("Invalid JSON bizmoney check"), LogChannel::Main);
        return result;
    }
    const auto account = json.find("account");
    if (account == json.end()) {
        logw(QStringLiteral("Account object not found bizmoney check"), LogChannel::BizMoney);
        return result;
    }
    // An account that is no object, or an amount that is missing or no 32-bit whole number: the
    // balance stays 0 and the title is left alone, without a line.
    if (!account->is_object()) {
        result.showInTitle = false;
        return result;
    }
    const auto amount = account->find("refundableAmt");
    if (amount == account->end() || !amount->is_number_integer()) {
        result.showInTitle = false;
        return result;
    }
    const auto value = amount->get<std::int64_t>();
    // get<int64_t> would wrap a large unsigned value, so it is checked on its own: 3000000000 is
    // refused here.
    if (amount->is_number_unsigned() && amount->get<std::uint64_t>() > std::uint64_t(INT32_MAX)) {
        result.showInTitle = false;
        return result;
    }
    // Negative amounts down to INT32_MIN pass, so -5 gives a balance of -5.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        result.showInTitle = false;
        return result;
    }
    result.balance = static_cast<std::int32_t>(value);
    result.read = true;
    logw(QStringLiteral("비즈머니 : %1").arg(result.balance), LogChannel::BizMoney);
    return result;
}

std::optional<QStringList> ParseNotices(const QString& answer) {
    const auto json = nlohmann::json::parse(answer.toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_array()) return std::nullopt;
    QStringList texts;
    // Non-string elements keep their JSON text: 5 becomes "5", and {"a":1} stays {"a":1}.
    for (const auto& element : json)
        texts.append(
            QString::fromStdString(element.is_string() ? element.get<std::string>() : element.dump()));
    return texts;
}

}  // namespace velbrin
