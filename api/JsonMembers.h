#pragma once
// Typed reads of one member of a JSON object, shared by the record parsers and the label records.
// A missing member fails with "Value '<key>' not found"; a member of the wrong kind names what was
// found and what was wanted.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace velbrin {

// The error every record reader raises; what() is the UTF-8 message.
struct RecordParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
    explicit RecordParseError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Message of a JSON value used where another kind was needed (not an array, an element not an object).
inline constexpr const char* kInvalidTypecast = "Invalid class typecast";

// Parses an answer text; nothing when it is not JSON. Answers nested deeper than kMaxJsonDepth count as
// not JSON: copying such a value would recurse that deep.
inline constexpr int kMaxJsonDepth = 512;
std::optional<nlohmann::json> ParseAnswerJson(const QString& text);

// Text: a string gives its text, a number its decimal text; null gives the empty text, true/false
// "true"/"false".
QString MemberText(const nlohmann::json& object, const char* key);
// A number with an integer value that fits 32 bits.
std::int32_t MemberInt(const nlohmann::json& object, const char* key);
// JSON true or false.
bool MemberBool(const nlohmann::json& object, const char* key);
// A JSON object; null when the member is JSON null (the caller then leaves its dependent fields empty).
const nlohmann::json* MemberObject(const nlohmann::json& object, const char* key);
// The array, or null when the member is absent or not an array; never fails.
const nlohmann::json* MemberOptionalArray(const nlohmann::json& object, const char* key);
// The text read as an ISO 8601 date-time, in UTC.
QDateTime MemberDateTime(const nlohmann::json& object, const char* key);
// Any value, copied.
nlohmann::json MemberValue(const nlohmann::json& object, const char* key);

// Text form of a scalar as the campaign list reads it (string, number, true/false; null is empty).
QString ScalarText(const nlohmann::json& value, const char* key);
// Name of a JSON value's kind for messages ("string", "number", ...).
QString JsonKindName(const nlohmann::json& value);

// ISO 8601 date-time with optional fraction and zone ("Z", +hh:mm, +hhmm, +hh), converted to UTC;
// no zone means UTC. Hour 24 is midnight of the next day; second 60 rolls into the next minute.
// Raises RecordParseError for a text it cannot read.
QDateTime ParseIsoDateTime(const QString& text);

}  // namespace velbrin
