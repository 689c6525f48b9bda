/*
 * Loads one ad group's keywords into a keyword table. select_group takes the group's name from
 * AdgroupDataArray when the group is listed there, then hands off to FetchKeywords. FetchKeywords
 * GETs the group's keywords and passes the answer to LoadKeywordTable. LoadKeywordTable reads the
 * campaign's and group's status and link, refills KeywordDataArray, then rebuilds the table's rows
 * and applies the option file in one hold. Each of the three takes a RetrievalLock. In Debug Mode
 * every keyword's fields are also logged, one per line.
 */
#include "bidding/GroupKeywords.h"

#include "api/RecordParsers.h"
#include "api/Retrieval.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"

#include <functional>
#include <utility>

namespace velbrin {

namespace {

QString Flag(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
// Converted to the machine's local zone before formatting, so a stored UTC time is shown as local
// wall-clock time to the second.
QString LocalTime(const QDateTime& t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList KeywordRow(const TKeywordRecord& k, const QString& campaignId, const QString& groupId,
                       const StatusAndLink& campaign, const StatusAndLink& group) {
    // Starts with ColumnCount empty cells, so every column not assigned below stays an empty
    // string in the new row.
    QStringList row(KeywordGrid::ColumnCount);
    row[KeywordGrid::AdgroupId] = groupId;
    row[KeywordGrid::KeywordId] = k.nccKeywordId;
    row[KeywordGrid::Keyword] = k.keyword;
    row[KeywordGrid::BidAmt] = QString::number(k.bidAmt);
    row[KeywordGrid::LinkUrl] = group.link;
    // The keyword's trimmed status goes into both KeywordState and Status.
    row[KeywordGrid::KeywordState] = k.status.trimmed();
    row[KeywordGrid::CampaignId] = campaignId;
    // The campaign's and the group's looked-up status strings land here; the bid step's second
    // look sends nothing unless both read exactly "ELIGIBLE".
    row[KeywordGrid::CampaignOnOff] = campaign.status;
    row[KeywordGrid::GroupOnOff] = group.status;
    row[KeywordGrid::InspectStatus] = k.inspectStatus.trimmed();
    row[KeywordGrid::Status] = k.status.trimmed();
    row[KeywordGrid::StatusReason] = k.statusReason.trimmed();
    return row;
}

// Debug Mode: every field of the keyword, one line each; a line that cannot be formed is reported alone.
void LogKeywordFields(const TKeywordRecord& k) {
    // Each value is a lambda, run only inside the loop's try. A field whose formatting throws
    // therefore loses just its own line, and the fields after it are still logged.
    const std::pair<const char*, std::function<QString()>> lines[] = {
        {"Keyword ID", [&] { return k.nccKeywordId; }},
        {"Keyword", [&] { return k.keyword; }},
        {"Customer ID", [&] { return k.customerId; }},
        {"Adgroup ID", [&] { return k.nccAdgroupId; }},
        {"Campaign ID", [&] { return k.nccCampaignId; }},
        {"User Lock", [&] { return Flag(k.userLock); }},
        {"Inspect Status", [&] { return k.inspectStatus; }},
        {"Bid Amount", [&] { return QString::number(k.bidAmt); }},
        {"Use Group Bid Amount", [&] { return Flag(k.useGroupBidAmt); }},
        {"Deleted Flag", [&] { return Flag(k.delFlag); }},
        {"Registration Time", [&] { return LocalTime(k.regTm); }},
        {"Edit Time", [&] { return LocalTime(k.editTm); }},
        {"Status", [&] { return k.status; }},
        {"Status Reason", [&] { return k.statusReason; }},
        {"QI Grade", [&] { return QString::number(k.nccQi.qiGrade); }},
    };
    for (const auto& [label, value] : lines) {
        const QString name = QString::fromUtf8(label);
        try {
            logw(name + QStringLiteral(": ") + value(), LogChannel::Main);
        } catch (const std::exception& e) {
            logw(QStringLiteral("Error logging ") + name + QStringLiteral(": ") + QString::fromUtf8(e.what()),
                 LogChannel::Main);
        }
    }
}

}  // namespace

QString select_group(const QString& campaignId, const QString& groupId, const QString& groupName,
                     LogChannel logMode, KeywordGrid& table, const OptionSource& options) {
    // Held for the whole call, including the nested FetchKeywords and LoadKeywordTable.
    RetrievalLock retrieval;
    // An empty group id returns at once, before any request or name lookup, and the empty id is
    // handed back.
    if (groupId.isEmpty()) {
        // No group chosen (a campaign choice clears it): nothing to ask for, and no keywords of a group
        // that is no longer chosen may stay in the table to be bid.
        table.clear();
        logw(QStringLiteral("선택된 그룹 없음 - 키워드 조회/입찰 않음"), logMode);
        return groupId;
    }
    QString name = groupName;
    // findFirst gives the group's position as first and its record as second; the position is
    // logged as the group's number.
    const auto found =
        AdgroupDataArray.findFirst([&](const TAdgroupData& g) { return g.nccAdgroupId == groupId; });
    if (found) {
        name = found->second.name;
        logw(QStringLiteral(">>>>>>> 선택 그룹 [%1][%2][%3]")
                 .arg(QString::number(found->first), found->second.nccAdgroupId, name),
             logMode);
    }
    FetchKeywords(campaignId, groupId, name, logMode, table, options);
    return groupId;
}

void FetchKeywords(const QString& campaignId, const QString& groupId, const QString& groupName,
                   LogChannel logMode, KeywordGrid& table, const OptionSource& options) {
    RetrievalLock retrieval;
    logw(QStringLiteral(">>>>>>> 키워드 조회 그룹[%1][%2].....").arg(groupId, groupName), logMode);
    const QString answer = RetrievalGet(GroupKeywordsUrl(groupId));
    if (DebugMode.load()) logw(answer, logMode);
    LoadKeywordTable(campaignId, groupId, logMode, table, answer, options);
    logw(QStringLiteral(">>>>>>> 키워드 조회 그룹 아이디[%1] 그룹번호[%2] 그룸명[%3] 완료....")
             .arg(SessionCredentials::instance().login_id(), groupId, groupName),
         logMode);
}

void LoadKeywordTable(const QString& campaignId, const QString& groupId, LogChannel logMode,
                      KeywordGrid& table, const QString& keywordAnswer, const OptionSource& options) {
    RetrievalLock retrieval;
    // Both status requests run before the table is held, so readers of the table are not kept
    // waiting on the network.
    const StatusAndLink campaign = LookupStatus(RetrievalGet(OneCampaignUrl(campaignId)));
    if (DebugMode.load()) logw(QStringLiteral("******** 캠페인 Status: ") + campaign.status, logMode);
    const StatusAndLink group = LookupStatus(RetrievalGet(OneAdgroupUrl(groupId)));
    if (DebugMode.load()) logw(QStringLiteral("그룹 Status: ") + group.status, logMode);

    KeywordDataArray.clear();
    KeywordDataArray.replace(ParseKeywords(keywordAnswer));  // raises before the table is touched
    // The rows are built from this snapshot of the freshly replaced keyword list.
    const auto keywords = KeywordDataArray.snapshot();
    const QString loginId = SessionCredentials::instance().login_id();
    {
        auto held = table.hold();
        // Clearing inside the hold means a reader sees either the old rows or the full new set,
        // never a half-filled table.
        table.clear();
        for (const TKeywordRecord& k : *keywords) {
            table.addRow(KeywordRow(k, campaignId, groupId, campaign, group));
            if (DebugMode.load()) LogKeywordFields(k);
        }
        // Applied before the hold ends, so no pass can bid on rows whose options are not yet in.
        LoadKeywordOptions(options.dataFolder, loginId, groupId, table, logMode, options.defaults);
    }
    logw(QStringLiteral(">>> 설정파일 읽기, 키워드 조회 완료 ::") + loginId, logMode);
}

}  // namespace velbrin
