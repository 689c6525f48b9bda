/*
 * Reads an answer holding an array of campaign objects. Each member is read as scalar text through
 * ScalarText, then converted to an integer or a Boolean where needed. The shared list is replaced
 * only after every element has been read. Any failure throws before that point, so the list keeps
 * its earlier contents, while text that is not JSON is logged and returns false.
 */
#include "api/RecordParsers.h"
#include "common/Log.h"

namespace velbrin {

using nlohmann::json;

namespace {

QString CampaignMember(const json& element, const char* key) {
    // Unlike Member in JsonMembers, this finds the key directly, because the caller has already
    // checked that element is an object.
    auto it = element.find(key);
    if (it == element.end())
        throw RecordParseError(QStringLiteral("Value '%1' not found").arg(QString::fromUtf8(key)));
    return ScalarText(*it, key);
}

std::int32_t ToInt32(const QString& text) {
    bool ok = false;
    // Both the number 12 and the string "12" reach this as "12". Null becomes empty text, which
    // toInt rejects.
    const int value = text.toInt(&ok);
    if (!ok) throw RecordParseError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// "true"/"false" in any letter case, or an integer where 0 is false.
bool ToBool(const QString& text) {
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    // "1" gives true and "0" gives false, while text such as "yes" or the empty text from null
    // throws.
    const qlonglong number = text.toLongLong(&ok);
    if (!ok) throw RecordParseError(QStringLiteral("'%1' is not a valid boolean value").arg(text));
    return number != 0;
}

}  // namespace

bool ParseCampaigns(const QString& answer, SharedRecords<TCampaignData>& list) {
    const std::optional<json> parsed = ParseAnswerJson(answer);
    if (!parsed) {
        logw(QStringLiteral("Invalid JSON format. [100]"), LogChannel::Main);
        return false;
    }
    if (!parsed->is_array()) throw RecordParseError(kInvalidTypecast);

    std::vector<TCampaignData> campaigns;
    campaigns.reserve(parsed->size());
    for (const json& element : *parsed) {
        if (!element.is_object()) throw RecordParseError(kInvalidTypecast);
        TCampaignData c;
        c.CampaignId = CampaignMember(element, "nccCampaignId");
        c.CustomerId = ToInt32(CampaignMember(element, "customerId"));
        c.Name = CampaignMember(element, "name");
        c.UserLock = ToBool(CampaignMember(element, "userLock"));
        c.CampaignTp = CampaignMember(element, "campaignTp");
        c.Status = CampaignMember(element, "status");
        c.StatusReason = CampaignMember(element, "statusReason");
        campaigns.push_back(std::move(c));
    }
    // The whole new set replaces the list in one call, so readers never see a list that is partly
    // filled.
    list.replace(std::move(campaigns));
    return true;
}

}  // namespace velbrin
