/*
 * Turns a keyword-list answer into keyword records, one per element of a JSON array, through a
 * table that pairs each member name with a reader for its field. ParseKeywords checks the array
 * and each element's shape, then hands each object to ReadKeyword, which runs every reader in the
 * table. A reader's RecordParseError is logged and the remaining readers still run, so a bad
 * member only leaves its field as it was. A non-object element throws out of the whole parse,
 * while any other exception from an element is logged with its index.
 */
#include "api/RecordParsers.h"
#include "common/Log.h"

namespace velbrin {

using nlohmann::json;

namespace {

using KeywordReader = void (*)(const json&, const char*, TKeywordRecord&);

// The key is also the name the reader passes to the Member* getter, so with the macros below the
// JSON member and the record field must share a name.
struct KeywordMember {
    const char* key;
    KeywordReader read;
};

// Each macro expands to a brace initializer {"field", lambda}; the lambda captures nothing, so it
// converts to a KeywordReader pointer.
#define TEXT(field)                                                                                 \
    {                                                                                               \
#field, [](const json& e, const char* k, TKeywordRecord& r) { r.field = MemberText(e, k); } \
    }
#define INT(field)                                                                                 \
    {                                                                                              \
#field, [](const json& e, const char* k, TKeywordRecord& r) { r.field = MemberInt(e, k); } \
    }
#define BOOL(field)                                                                                 \
    {                                                                                               \
#field, [](const json& e, const char* k, TKeywordRecord& r) { r.field = MemberBool(e, k); } \
    }
#define DATE(field)                                                                                     \
    {                                                                                                   \
#field, [](const json& e, const char* k, TKeywordRecord& r) { r.field = MemberDateTime(e, k); } \
    }

// Every member is read; a failing one leaves its field empty.
const KeywordMember kKeywordMembers[] = {
    TEXT(nccKeywordId),
    TEXT(keyword),
    TEXT(customerId),
    TEXT(nccAdgroupId),
    TEXT(nccCampaignId),
    BOOL(userLock),
    TEXT(inspectStatus),
    INT(bidAmt),
    BOOL(useGroupBidAmt),
    BOOL(delFlag),
    DATE(regTm),
    DATE(editTm),
    TEXT(status),
    TEXT(statusReason),
    {"nccQi",
     [](const json& e, const char* k, TKeywordRecord& r) {
         // When MemberObject gives no object, nccQi keeps its value; only qiGrade is read from the
         // nested object.
         if (const json* qi = MemberObject(e, k)) r.nccQi.qiGrade = MemberInt(*qi, "qiGrade");
     }},
};

#undef TEXT
#undef INT
#undef BOOL
#undef DATE

void ReadKeyword(const json& element, TKeywordRecord& record) {
    for (const KeywordMember& member : kKeywordMembers) {
        try {
            // Only RecordParseError is caught here; any other exception leaves this loop with the
            // fields read so far already set.
            member.read(element, member.key, record);
        } catch (const RecordParseError& e) {
            logw(QStringLiteral("Error parsing ") + QString::fromUtf8(member.key) + QStringLiteral(": ") +
                     e.message(),
                 LogChannel::Main);
        }
    }
}

}  // namespace

std::vector<TKeywordRecord> ParseKeywords(const QString& answer) {
    const std::optional<json> parsed = ParseAnswerJson(answer);
    if (!parsed) {
        logw(answer, LogChannel::Main);
        throw RecordParseError("Invalid JSON format. [1]");
    }
    if (!parsed->is_array()) throw RecordParseError(kInvalidTypecast);

    // Sized first so that record i always matches element i, even when reading an element fails
    // part way and leaves a partly default record.
    std::vector<TKeywordRecord> keywords(parsed->size());
    for (std::size_t i = 0; i < parsed->size(); ++i) {
        const json& element = (*parsed)[i];
        // Throwing here drops every record already read, unlike a bad member, which only logs.
        if (!element.is_object()) throw RecordParseError(kInvalidTypecast);
        try {
            ReadKeyword(element, keywords[i]);
        } catch (const std::exception& e) {
            logw(QStringLiteral("Error parsing keyword data at index %1: %2")
                     .arg(QString::number(i), QString::fromUtf8(e.what())),
                 LogChannel::Main);
        }
    }
    return keywords;
}

}  // namespace velbrin
