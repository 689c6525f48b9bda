/*
 * Provides typed reads of one member of a JSON object. Member finds the key or throws
 * RecordParseError, and each Member* function checks the kind of the value it found and converts
 * it; on a mismatch it names both the found and the wanted kind through JsonKindName.
 * ParseAnswerJson is the entry point for answer texts. It checks bracket depth before parsing and
 * parses without exceptions, so deep or malformed text gives nothing instead of a throw.
 */
#include "api/JsonMembers.h"

#include <cmath>
#include <limits>

namespace velbrin {

using nlohmann::json;

namespace {

QString Key(const char* key) {
    return QString::fromUtf8(key);
}

const json& Member(const json& object, const char* key) {
    // A holder that is not an object, such as an array element read as a record, is reported with
    // its kind rather than as a missing key.
    if (!object.is_object())
        throw RecordParseError(QStringLiteral("Value '%1' not found (the holder is %2, not an object)")
                                   .arg(Key(key), JsonKindName(object)));
    auto it = object.find(key);
    if (it == object.end()) throw RecordParseError(QStringLiteral("Value '%1' not found").arg(Key(key)));
    return *it;
}

[[noreturn]] void WrongKind(const json& value, const char* key, const char* wanted) {
    throw RecordParseError(QStringLiteral("Value '%1' is %2, wanted %3")
                               .arg(Key(key), JsonKindName(value), QString::fromUtf8(wanted)));
}

QString NumberText(const json& value) {
    // nlohmann stores non-negative integers as unsigned, so this branch only sees negative
    // integers. Float values go through dump() and use nlohmann's number text.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return QString::number(value.get<std::int64_t>());
    if (value.is_number_unsigned()) return QString::number(value.get<std::uint64_t>());
    return QString::fromStdString(value.dump());
}

// Deepest nesting of brackets outside strings; stops counting once past the limit.
bool NestingWithin(const QByteArray& text, int limit) {
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the byte after it, so an escaped quote does not end the string;
            // brackets inside strings are never counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 512, the 513th nested opening bracket returns false before the
            // parser ever sees the text.
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

QString JsonKindName(const json& value) {
    switch (value.type()) {
        case json::value_t::null:
            return QStringLiteral("null");
        case json::value_t::object:
            return QStringLiteral("an object");
        case json::value_t::array:
            return QStringLiteral("an array");
        case json::value_t::string:
            return QStringLiteral("a string");
        case json::value_t::boolean:
            return QStringLiteral("a Boolean");
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return QStringLiteral("an integer number");
        case json::value_t::number_float:
            return QStringLiteral("a number");
        default:
            return QStringLiteral("an unknown value");
    }
}

std::optional<json> ParseAnswerJson(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    if (!NestingWithin(utf8, kMaxJsonDepth)) return std::nullopt;
    // Passing false turns off exceptions, so malformed text yields a discarded value that is
    // checked next.
    json value = json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

QString MemberText(const json& object, const char* key) {
    const json& value = Member(object, key);
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    if (value.is_number()) return NumberText(value);
    if (value.is_null()) return {};
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // WrongKind never returns, so arrays and objects end here without needing a return value.
    WrongKind(value, key, "text");
}

std::int32_t MemberInt(const json& object, const char* key) {
    const json& value = Member(object, key);
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    // Each number kind gets its own range check. For example, 3000000000 is rejected, -1 passes,
    // 5.0 gives 5, and 5.5, NaN or infinity are rejected. A number that is out of range falls
    // through to the throw at the end, which quotes its text.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(hi)) return static_cast<std::int32_t>(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        if (v >= lo && v <= hi) return static_cast<std::int32_t>(v);
    } else if (value.is_number_float()) {
        const double v = value.get<double>();
        if (std::isfinite(v) && std::trunc(v) == v && v >= lo && v <= hi) return static_cast<std::int32_t>(v);
    } else {
        WrongKind(value, key, "a 32-bit integer");
    }
    throw RecordParseError(
        QStringLiteral("Value '%1' (%2) is not a 32-bit integer").arg(Key(key), NumberText(value)));
}

bool MemberBool(const json& object, const char* key) {
    const json& value = Member(object, key);
    if (!value.is_boolean()) WrongKind(value, key, "a Boolean");
    return value.get<bool>();
}

const json* MemberObject(const json& object, const char* key) {
    const json& value = Member(object, key);
    // JSON null gives nullptr rather than an error, so the caller can skip the fields that depend
    // on it.
    if (value.is_null()) return nullptr;
    if (!value.is_object()) WrongKind(value, key, "an object");
    return &value;
}

const json* MemberOptionalArray(const json& object, const char* key) {
    // Unlike the other reads, a holder that is not an object, a missing key or a value of another
    // kind all give nullptr instead of throwing.
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

QDateTime MemberDateTime(const json& object, const char* key) {
    // Goes through MemberText, so a number becomes digit text and null becomes empty text, and
    // both then fail in ParseIsoDateTime.
    return ParseIsoDateTime(MemberText(object, key));
}

json MemberValue(const json& object, const char* key) {
    return Member(object, key);
}

// Takes the value itself rather than its holder; key is used only in the error message.
QString ScalarText(const json& value, const char* key) {
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    if (value.is_number()) return NumberText(value);
    if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.is_null()) return {};
    WrongKind(value, key, "a text, number or Boolean");
}

}  // namespace velbrin
