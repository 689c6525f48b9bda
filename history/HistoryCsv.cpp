/*
 * Turns bid history records into CSV bytes. HistoryCsv builds each row from CsvText for the eight
 * free-text columns and plain numbers for the rest, and WriteHistoryCsv hands those bytes to the
 * atomic file writer.
 */
#include "history/HistoryCsv.h"

#include "common/FileWrite.h"

#include <QDateTime>
#include <QStringList>
#include <optional>

namespace velbrin {

namespace {

// An absent value gives an empty cell, so a missing rank or bid stays apart from a real 0.
template <class T>
QString Number(const std::optional<T>& value) {
    return value ? QString::number(*value) : QString();
}

}  // namespace

QString CsvField(const QString& text) {
    // An empty text is never quoted. Example: "a\"b" becomes "\"a\"\"b\"", and " x" is quoted only
    // for its leading blank.
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote) return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CsvText(const QString& text) {
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    // Example: "=1+1" becomes "\"'=1+1\"", and "-5" gets the apostrophe too. The result is always
    // quoted, with quotes doubled, whatever else the text holds.
    if (text.isEmpty() || !kFormulaStarts.contains(text.front())) return CsvField(text);
    QString quoted = QLatin1Char('\'') + text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QByteArray HistoryCsv(const std::vector<BidHistoryRecord>& records) {
    // The column order here must match the cells below: time and kind, then the eight texts, then
    // the numbers.
    QString text = QStringLiteral(
        "time,kind,account,customer,campaign_id,group_id,label,keyword_id,keyword,device,target_rank,rank,"
        "bid_before,bid_after,accepted,balance\r\n");
    for (const BidHistoryRecord& r : records) {
        const QString texts[] = {r.account, r.customerId, r.campaignId, r.groupId,
                                 r.label,   r.keywordId,  r.keyword,    r.device};
        QStringList cells = {
            QDateTime::fromMSecsSinceEpoch(r.atMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            r.kind == BidHistoryKind::Rank ? QStringLiteral("rank") : QStringLiteral("bid")};
        for (const QString& t : texts) cells << CsvText(t);
        // accepted has three states: absent gives an empty cell, true "accepted", false "refused".
        cells << QString::number(r.targetRank) << Number(r.rank) << Number(r.bidBefore) << Number(r.bidAfter)
              << (r.accepted ? (*r.accepted ? QStringLiteral("accepted") : QStringLiteral("refused"))
                             : QString())
              << Number(r.balance);
        text += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    // The byte-order mark goes before the UTF-8 text, once for the whole file.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

void WriteHistoryCsv(const QString& path, const std::vector<BidHistoryRecord>& records) {
    WriteFileAtomically(path, HistoryCsv(records));
}

}  // namespace velbrin
