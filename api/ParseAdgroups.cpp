/*
 * Reads an answer holding an array of ad group objects into TAdgroupData records. Each element is
 * filled in the order of kAdgroupMembers, a table whose macros pair a JSON key with a lambda that
 * reads it using the matching typed read. The first failing member is logged and ends that element
 * only: later table fields, targets and targetSummary stay at their defaults, while the remaining
 * elements are still read. An answer that is not JSON gives an empty list, but a non-array answer
 * or a non-object element throws to the caller.
 */
#include "api/RecordParsers.h"
#include "common/Log.h"

namespace velbrin {

using nlohmann::json;

namespace {

using AdgroupReader = void (*)(const json&, const char*, TAdgroupData&);

struct AdgroupMember {
    const char* key;
    AdgroupReader read;
};

// #field turns the member name into the key string, so each JSON key must be spelled exactly like
// its TAdgroupData field.
#define TEXT(field)                                                                               \
    {                                                                                             \
#field, [](const json& e, const char* k, TAdgroupData& g) { g.field = MemberText(e, k); } \
    }
#define INT(field)                                                                               \
    {                                                                                            \
#field, [](const json& e, const char* k, TAdgroupData& g) { g.field = MemberInt(e, k); } \
    }
#define BOOL(field)                                                                               \
    {                                                                                             \
#field, [](const json& e, const char* k, TAdgroupData& g) { g.field = MemberBool(e, k); } \
    }
#define DATE(field)                                                                                   \
    {                                                                                                 \
#field, [](const json& e, const char* k, TAdgroupData& g) { g.field = MemberDateTime(e, k); } \
    }

// Read in this order; the first failure ends the element (targets and targetSummary follow the last one).
const AdgroupMember kAdgroupMembers[] = {
    TEXT(nccAdgroupId),
    INT(customerId),
    TEXT(nccCampaignId),
    TEXT(mobileChannelId),
    TEXT(pcChannelId),
    INT(bidAmt),
    TEXT(name),
    BOOL(userLock),
    BOOL(useDailyBudget),
    BOOL(useKeywordPlus),
    BOOL(useCloseVariant),
    INT(keywordPlusWeight),
    INT(contentsNetworkBidAmt),
    BOOL(useCntsNetworkBidAmt),
    INT(mobileNetworkBidWeight),
    INT(pcNetworkBidWeight),
    INT(dailyBudget),
    BOOL(budgetLock),
    BOOL(delFlag),
    DATE(regTm),
    DATE(editTm),
    TEXT(pcChannelKey),
    TEXT(mobileChannelKey),
    TEXT(status),
    TEXT(statusReason),
    INT(expectCost),
    INT(migType),
    {"adgroupAttrJson",
     [](const json& e, const char* k, TAdgroupData& g) {
         // A null member leaves adgroupAttrJson as it was; an object is copied into the field.
         if (const json* attr = MemberObject(e, k)) g.adgroupAttrJson = *attr;
     }},
    TEXT(adRollingType),
    TEXT(adgroupType),
    TEXT(systemBiddingType),
    BOOL(useCntsNetworkBidWeight),
    INT(contentsNetworkBidWeight),
    BOOL(sharedBudgetLock),
};

#undef TEXT
#undef INT
#undef BOOL
#undef DATE

void LogFailure(const QString& prefix, const RecordParseError& e) {
    logw(prefix + e.message(), LogChannel::Main);
}

// The first failing member of an entry ends that entry only.
void ReadTarget(const json& entry, TTargetDetail& t) {
    // key is reassigned inside each call's arguments, so the catch names the member whose read
    // failed.
    const char* key = "nccTargetId";
    try {
        t.nccTargetId = MemberText(entry, key);
        t.ownerId = MemberText(entry, key = "ownerId");
        t.targetTp = MemberText(entry, key = "targetTp");
        t.target = MemberValue(entry, key = "target");
        t.delFlag = MemberBool(entry, key = "delFlag");
        t.regTm = MemberDateTime(entry, key = "regTm");
        t.editTm = MemberDateTime(entry, key = "editTm");
    } catch (const RecordParseError& e) {
        LogFailure(
            QStringLiteral("Error parsing ") + QString::fromUtf8(key) + QStringLiteral(" for target: "), e);
    }
}

void ReadTargets(const json& element, TAdgroupData& group) {
    const json* targets = MemberOptionalArray(element, "targets");
    if (!targets) return;
    try {
        // Resizing first keeps each target at its array position. A non-object entry throws and
        // stops the loop, leaving that entry and all later ones at their defaults.
        group.targets.resize(targets->size());
        for (std::size_t i = 0; i < targets->size(); ++i) {
            const json& entry = (*targets)[i];
            if (!entry.is_object()) throw RecordParseError(kInvalidTypecast);
            ReadTarget(entry, group.targets[i]);
        }
    } catch (const RecordParseError& e) {
        LogFailure(QStringLiteral("Error parsing targets: "), e);
    }
}

void ReadTargetSummary(const json& element, TAdgroupData& group) {
    try {
        // Unlike targets, a missing targetSummary throws from MemberObject and is logged; a null
        // one is skipped silently.
        if (const json* summary = MemberObject(element, "targetSummary")) {
            group.targetSummary.pcMobile = MemberText(*summary, "pcMobile");
            group.targetSummary.media = MemberText(*summary, "media");
        }
    } catch (const RecordParseError& e) {
        LogFailure(QStringLiteral("Error parsing targetSummary: "), e);
    }
}

void ReadAdgroup(const json& element, TAdgroupData& group) {
    for (const AdgroupMember& member : kAdgroupMembers) {
        try {
            member.read(element, member.key, group);
        } catch (const RecordParseError& e) {
            LogFailure(
                QStringLiteral("Error parsing ") + QString::fromUtf8(member.key) + QStringLiteral(": "), e);
            return;
        }
    }
    ReadTargets(element, group);
    ReadTargetSummary(element, group);
}

}  // namespace

std::vector<TAdgroupData> ParseAdgroups(const QString& answer) {
    const std::optional<json> parsed = ParseAnswerJson(answer);
    if (!parsed) {
        logw(QStringLiteral("Invalid JSON format.* 200 "), LogChannel::Main);
        return {};
    }
    // A non-array answer throws to the caller, while a non-JSON answer only logs and returns an
    // empty list.
    if (!parsed->is_array()) throw RecordParseError(kInvalidTypecast);

    // Sized up front, so group i always comes from element i, even when its read stops early.
    std::vector<TAdgroupData> groups(parsed->size());
    for (std::size_t i = 0; i < parsed->size(); ++i) {
        const json& element = (*parsed)[i];
        if (!element.is_object()) throw RecordParseError(kInvalidTypecast);
        ReadAdgroup(element, groups[i]);
    }
    return groups;
}

}  // namespace velbrin
