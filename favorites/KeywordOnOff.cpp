/*
 * Sends keyword lock switches one row at a time and sorts each row by its result. SwitchKeywords
 * builds each body through BuildBody, which refuses a row before any request when its id, the
 * session's customer id or its bid is unusable. A sent row is PUT up to kAttempts times, stopping
 * at the first answer that confirms the id and the new state. Each row lands in exactly one of
 * switched, gone, failed or unsent, and confirmed rows record the answer's editTm. GridKeyOnOff
 * applies this to every row of a table.
 */
#include "favorites/KeywordOnOff.h"

#include "api/HttpTransport.h"
#include "bidding/LogFormat.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "favorites/KeywordLockBody.h"

#include <QUrl>

namespace velbrin {

namespace {

constexpr int kAttempts = 4;

QString LockUrl(const QString& keywordId) {
    // The id comes from the server; encoded, it can only ever name one keyword.
    return CurrentEndpoints().AdManageApiBase + QStringLiteral("/api/ncc/keywords/") +
           QString::fromLatin1(QUrl::toPercentEncoding(keywordId)) + QStringLiteral("?fields=userLock");
}

// The body for a row, or the reason it cannot be sent.
QString BuildBody(const SwitchRow& row, const QString& customerId, bool lock, QString& fault) {
    // Both numbers are read up front; the body is built only when fault stays empty, which means
    // both hold values before they are dereferenced.
    const auto customer = PlainNumber(customerId);
    const auto bid = PlainNumber(row.bidAmt);
    // Checks run in this order and only the first fault is kept: a row with no id and a bad bid
    // reports only the missing id.
    if (row.keywordId.trimmed().isEmpty())
        fault = QStringLiteral("키워드 ID 없음");
    else if (!customer)
        fault = QStringLiteral("customerId 숫자 아님 [") + customerId + QLatin1Char(']');
    else if (!bid)
        fault = QStringLiteral("BidAmt 숫자 아님 [") + row.bidAmt + QLatin1Char(']');
    if (!fault.isEmpty()) return {};
    return KeywordLockBody(
        {row.keywordId, row.keyword, *customer, row.adgroupId, row.campaignId, *bid, lock});
}

}  // namespace

SwitchRow SwitchRowOf(const QStringList& r) {
    // value() gives an empty string for a missing column, so a short row yields empty cells
    // instead of an out-of-range read; BuildBody then refuses an empty id.
    return {r.value(KeywordGrid::KeywordId), r.value(KeywordGrid::Keyword), r.value(KeywordGrid::AdgroupId),
            r.value(KeywordGrid::CampaignId), r.value(KeywordGrid::BidAmt)};
}

std::vector<SwitchRow> SwitchRowsOf(const KeywordGrid& table) {
    std::vector<SwitchRow> out;
    for (const QStringList& r : table.rows()) out.push_back(SwitchRowOf(r));
    return out;
}

bool SwitchesOff(const QString& onOff) {
    return onOff == QLatin1String("OFF");
}

SwitchOutcome SwitchKeywords(const std::vector<SwitchRow>& rows, const QString& onOff, LogChannel logMode) {
    // Only the exact text "OFF" locks; "off" in lower case switches the keywords on.
    const bool lock = SwitchesOff(onOff);
    const QString customerId = SessionCredentials::instance().CustomerId();
    SwitchOutcome outcome;
    for (const SwitchRow& row : rows) {
        const std::initializer_list<QString> line = {row.keyword, onOff, row.keywordId};
        QString fault;
        const QString body = BuildBody(row, customerId, lock, fault);
        if (!fault.isEmpty()) {
            logw(Fmt(u"키워드[%s] -- [%s] 실패 [%s]", line) + QStringLiteral(" - 보내지 않음: ") + fault,
                 logMode);
            outcome.unsent.push_back(row);
            continue;
        }
        if (DebugMode.load()) logw(body, logMode);
        const QString url = LockUrl(row.keywordId);
        logw(url, logMode);
        bool confirmed = false;
        bool gone = false;
        // The loop ends at the first confirmation; a row that never confirms gets four PUTs and
        // four failure lines.
        for (int attempt = 1; attempt <= kAttempts && !confirmed; ++attempt) {
            const QString answer = ApiPutLogged(url, SessionCredentials::instance().authorization(), body);
            confirmed = LockAnswerConfirms(answer, row.keywordId, lock);
            // Four answers "no such keyword": the ad centre no longer has it.
            gone = !confirmed && answer.startsWith(QLatin1String("Error: HTTP/1.1 404"));
            if (confirmed) outcome.editTm[row.keywordId] = LockAnswerEditTm(answer);
            logw(Fmt(confirmed ? u"키워드[%s] -- [%s] 성공 [%s]" : u"키워드[%s] -- [%s] 실패 [%s]", line),
                 logMode);
        }
        (confirmed ? outcome.switched : gone ? outcome.gone : outcome.failed).push_back(row);
    }
    // The failures count includes unsent and gone rows. For example, five rows with three
    // switched, one unsent and one gone log 2 failures out of 5.
    logw(Fmt(u"키워드 [%s] 전체 %d개 중 실패 %d개",
             {onOff, QString::number(rows.size()), QString::number(outcome.failures())}),
         logMode);
    return outcome;
}

bool GridKeyOnOff(const KeywordGrid& table, const QString& onOff, LogChannel logMode) {
    // ok() also needs at least one switched row, so an empty table returns false.
    return SwitchKeywords(SwitchRowsOf(table), onOff, logMode).ok();
}

}  // namespace velbrin
