/*
 * Turns the ad centre's JSON answers into label and label-keyword records. ParseArray and
 * ElementObject raise RecordParseError for a non-JSON answer, a non-array answer or a non-object
 * element. ReadLabel and ReadLabelKeyword each read one object through the JsonMembers helpers.
 * ParseLabels and ParseLabelKeywords empty and refill the shared LabelList and LabelKeywordList,
 * while ReadLabelKeywords returns its records without touching shared state.
 */
#include "favorites/LabelRecords.h"

#include "api/JsonMembers.h"

#include <QLocale>
#include <optional>
#include <vector>

namespace velbrin {

using nlohmann::json;

namespace {

// The answer as a JSON array; raises for text that is not JSON, or JSON that is not an array.
json ParseArray(const QString& answer) {
    std::optional<json> parsed = ParseAnswerJson(answer);
    if (!parsed) throw RecordParseError("Invalid JSON format.");
    if (!parsed->is_array()) throw RecordParseError(kInvalidTypecast);
    return std::move(*parsed);
}

const json& ElementObject(const json& element) {
    if (!element.is_object()) throw RecordParseError(kInvalidTypecast);
    return element;
}

// A missing key gives an invalid QDateTime, which DateTextOrNA later shows as "N/A".
QDateTime OptionalDateTime(const json& object, const char* key) {
    return object.contains(key) ? MemberDateTime(object, key) : QDateTime();
}

TMyRecord ReadLabel(const json& e) {
    TMyRecord r;
    r.nccLabelId = MemberText(e, "nccLabelId");
    r.customerId = MemberInt(e, "customerId");
    r.name = MemberText(e, "name");
    r.color = MemberText(e, "color");
    r.regTm = OptionalDateTime(e, "regTm");
    r.editTm = OptionalDateTime(e, "editTm");
    return r;
}

TMyKeywordRecord ReadLabelKeyword(const json& e) {
    TMyKeywordRecord r;
    r.nccKeywordId = MemberText(e, "nccKeywordId");
    r.keyword = MemberText(e, "keyword");
    r.customerId = MemberInt(e, "customerId");
    r.nccAdgroupId = MemberText(e, "nccAdgroupId");
    r.nccCampaignId = MemberText(e, "nccCampaignId");
    r.userLock = MemberBool(e, "userLock");
    r.inspectStatus = MemberText(e, "inspectStatus");
    r.bidAmt = MemberInt(e, "bidAmt");
    r.useGroupBidAmt = MemberBool(e, "useGroupBidAmt");
    r.delFlag = MemberBool(e, "delFlag");
    r.regTm = OptionalDateTime(e, "regTm");
    r.editTm = OptionalDateTime(e, "editTm");
    r.status = MemberText(e, "status");
    r.statusReason = MemberText(e, "statusReason");
    // qiGrade is read only when MemberObject gives a non-null pointer; otherwise it keeps the
    // record's default.
    if (const json* qi = MemberObject(e, "nccQi")) r.qiGrade = MemberInt(*qi, "qiGrade");
    // Unlike the other text members, nccLabelId is optional in a keyword object and left untouched
    // when absent.
    if (e.contains("nccLabelId")) r.nccLabelId = MemberText(e, "nccLabelId");
    return r;
}

}  // namespace

void ParseLabels(const QString& answer) {
    // The list is cleared first, so a failed parse leaves LabelList empty instead of holding the
    // previous labels, and records read before the error are dropped.
    LabelList.clear();
    const json list = ParseArray(answer);
    std::vector<TMyRecord> labels;
    labels.reserve(list.size());
    for (const json& element : list) labels.push_back(ReadLabel(ElementObject(element)));
    LabelList.replace(std::move(labels));
}

void ParseLabelKeywords(const QString& answer) {
    LabelKeywordList.clear();
    std::vector<TMyKeywordRecord> keywords;
    try {
        const json list = ParseArray(answer);
        keywords.reserve(list.size());
        for (const json& element : list) keywords.push_back(ReadLabelKeyword(ElementObject(element)));
    } catch (...) {
        // An error at the third element leaves the first two records in LabelKeywordList before
        // the rethrow. A failure in ParseArray leaves the list empty.
        LabelKeywordList.replace(std::move(keywords));  // the records read before the error stay
        throw;
    }
    LabelKeywordList.replace(std::move(keywords));
}

std::vector<TMyKeywordRecord> ReadLabelKeywords(const QString& answer) {
    // Any fault raises with no partial result, and no shared list changes.
    const json list = ParseArray(answer);
    std::vector<TMyKeywordRecord> keywords;
    keywords.reserve(list.size());
    for (const json& element : list) keywords.push_back(ReadLabelKeyword(ElementObject(element)));
    return keywords;
}

QString DateTextOrNA(const QDateTime& time) {
    // Valid times are shown in local time in the system locale's short format.
    if (!time.isValid()) return QStringLiteral("N/A");
    return QLocale::system().toString(time.toLocalTime(), QLocale::ShortFormat);
}

}  // namespace velbrin
