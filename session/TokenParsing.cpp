/*
 * Reads token pairs and customer numbers from JSON answers with nlohmann::json, parsing without
 * exceptions and spotting bad text through is_discarded. The parsers differ in how they fail.
 * ParseTokenPair and ParseCustomerId give empty values for text that is not JSON but throw
 * JsonWrongType for valid JSON that is not an object. ParseLoginTokens turns every ReadFailure
 * into an error pair instead.
 */
#include "session/TokenParsing.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace velbrin {

namespace {

using nlohmann::json;

json ParseOrDiscarded(const QString& text) {
    return json::parse(text.toUtf8().toStdString(), nullptr, /*allow_exceptions=*/false);
}

const json& RequireObject(const json& value) {
    if (!value.is_object()) throw JsonWrongType("JSON value is not an object");
    return value;
}

// A missing member or one that is not a string gives an empty string rather than an error.
QString StringMember(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return {};
    return QString::fromStdString(it->get<std::string>());
}

struct ReadFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A member read as text: strings as they are, other scalars in their JSON form.
QString MemberText(const json& object, const std::string& name) {
    // Example: 42 gives "42", true gives "true" and null gives "null"; arrays and objects fail.
    const auto it = object.find(name);
    if (it == object.end()) throw ReadFailure("Value '" + name + "' not found");
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_structured()) throw ReadFailure("Value '" + name + "' is not a text");
    return QString::fromStdString(it->dump());
}

}  // namespace

TokenPair ParseTokenPair(const QString& answer) {
    const json value = ParseOrDiscarded(answer);
    if (value.is_discarded()) return {};
    const json& object = RequireObject(value);
    return {StringMember(object, "token"), StringMember(object, "refreshToken")};
}

TokenPair ParseLoginTokens(const QString& answer) {
    try {
        const json value = ParseOrDiscarded(answer);
        if (value.is_discarded()) throw ReadFailure("Invalid JSON format");
        if (!value.is_object()) throw ReadFailure("Invalid JSON object");
        TokenPair pair;
        pair.token = MemberText(value, "token");
        pair.refreshToken = MemberText(value, "refreshToken");
        return pair;
    } catch (const ReadFailure& e) {
        // Example: an answer without "token" gives the token "Error: Value 'token' not found" and
        // the refresh token "ERR".
        return {QStringLiteral("Error: ") + QString::fromUtf8(e.what()), QStringLiteral("ERR")};
    }
}

QString ParseCustomerId(const QString& answer) {
    const json value = ParseOrDiscarded(answer);
    if (value.is_discarded()) return {};
    const json& object = RequireObject(value);
    const auto it = object.find("customerId");
    if (it == object.end()) return {};
    // Unsigned is tested first because is_number_integer is also true for unsigned values, and
    // values above the int64 range must not be read as int64. Example: 12345 gives "12345".
    if (it->is_number_unsigned()) return QString::number(it->get<std::uint64_t>());
    if (it->is_number_integer()) return QString::number(it->get<std::int64_t>());
    if (it->is_number_float()) {
        // Only a whole number is a customer number: the text goes into URLs and file names.
        const double d = it->get<double>();
        // Example: 12345.0 gives "12345", while 12.5, NaN and infinity give "". The bound keeps
        // the value where doubles hold whole numbers exactly and the int64 cast is defined.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
            return QString::number(static_cast<std::int64_t>(d));
    }
    return {};
}

}  // namespace velbrin
