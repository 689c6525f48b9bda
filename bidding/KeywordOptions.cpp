/*
 * Reads and writes a keyword table's per-keyword option file. A load splits the file's text into
 * "||"-ended records and '^'-separated fields and turns each record into option values, or into
 * the group bid page's defaults when those apply. It clamps the bids and the step, then writes
 * them into the first row carrying the record's keyword id that accepts them. A save builds the
 * same format from each row's OptionColumns. OptionFileLimits reuses the record parsing to read
 * bid limits without a table. During a load the grid is held while a row index is built and used,
 * so the row numbers it found stay valid.
 */
#include "bidding/KeywordOptions.h"

#include "bidding/KeywordColumns.h"
#include "bidding/OptionFilePath.h"
#include "common/FileWrite.h"
#include "common/Log.h"
#include "common/SharedState.h"
#include "common/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <stdexcept>
#include <vector>

namespace velbrin {

namespace {

const QString kRecordEnd = QStringLiteral("||");
const QString kFieldSep = QStringLiteral("^");
const QString kDefaultRegion = QStringLiteral("09680101");
// FromRecord reads fields 0 to 10, so 11 are required; the twelfth field, a second copy of
// Selected, is never read.
constexpr int kMinFields = 11;

struct OptionValues {
    QString targetRank, maxBid, minBid, device, bidStep, region;
};

QString Msg(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// Decimal text of a digit string without its leading zeros ("0" stays "0").
QString WithoutLeadingZeros(const QString& digits) {
    // The loop stops one short of the end, so "000" becomes "0" and "0070" becomes "70"; an empty
    // text stays empty.
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits[first] == QLatin1Char('0')) ++first;
    return digits.mid(first);
}

// Compares a digit string with a limit without overflowing on long texts.
int CompareDigits(const QString& digits, int limit) {
    // Once leading zeros are gone, a longer digit string is the larger number, and equal lengths
    // compare as text. For example, "0120000" against 100000 gives "120000" against "100000": both
    // have six characters, and the text comparison makes it greater.
    const QString value = WithoutLeadingZeros(digits);
    const QString bound = QString::number(limit);
    if (value.size() != bound.size()) return value.size() < bound.size() ? -1 : 1;
    return value.compare(bound);
}

bool IsZero(const QString& digits) {
    return WithoutLeadingZeros(digits) == QLatin1String("0");
}

QString LimitMaxBid(const QString& digits) {
    return IsZero(digits) || CompareDigits(digits, 100000) > 0 ? QStringLiteral("100000") : digits;
}
QString LimitMinBid(const QString& digits) {
    // Zero, or anything below 70, becomes 70; an empty text compares as shorter than "70" and also
    // becomes 70.
    return IsZero(digits) || CompareDigits(digits, 70) < 0 ? QStringLiteral("70") : digits;
}
QString LimitBidStep(const QString& digits) {
    // More than three digits, even "0050", or a value above 500 falls back to 10; "600" becomes
    // 10, while "50" and "0" are kept.
    return digits.size() > 3 || CompareDigits(digits, 500) > 0 ? QStringLiteral("10") : digits;
}
QString RegionOrDefault(const QString& field) {
    const QString region = field.trimmed();
    // A trimmed region that is empty or longer than 10 characters is replaced by the default
    // region.
    return region.isEmpty() || region.size() > 10 ? kDefaultRegion : region;
}

// The page's default fields through digits; the step keeps its digits (the caller limits it or not).
OptionValues FromDefaults(const MultiGroupDefaults& d) {
    // The device is MOBILE only on that exact text and PC otherwise; the region always comes from
    // the default, never from the page.
    return {WithoutLeadingZeros(DigitsOnly(d.targetRank)),
            LimitMaxBid(DigitsOnly(d.maxMoney)),
            LimitMinBid(DigitsOnly(d.minMoney)),
            d.pcMobile == QLatin1String("MOBILE") ? QStringLiteral("MOBILE") : QStringLiteral("PC"),
            DigitsOnly(d.addSubMoney),
            kDefaultRegion};
}

OptionValues FromRecord(const QStringList& fields, bool useDefaults, const MultiGroupDefaults& defaults) {
    if (fields.size() < kMinFields)
        throw std::runtime_error(QStringLiteral("the record has %1 fields, %2 are needed")
                                     .arg(QString::number(fields.size()), QString::number(kMinFields))
                                     .toStdString());
    // Field positions follow OptionColumns: 4 target rank, 6 max bid, 7 min bid, 8 device, 9 step,
    // 10 region. Fields 0 and 2 (tick and keyword id) are used by the caller.
    OptionValues v{WithoutLeadingZeros(DigitsOnly(fields[4])),
                   DigitsOnly(fields[6]),
                   DigitsOnly(fields[7]),
                   fields[8].trimmed(),
                   DigitsOnly(fields[9]),
                   RegionOrDefault(fields[10])};
    // The defaults replace every value, region included, only after the field-count check, so a
    // short record is still rejected in defaults mode. The limits below apply in both cases.
    if (useDefaults) v = FromDefaults(defaults);
    v.maxBid = LimitMaxBid(v.maxBid);
    v.minBid = LimitMinBid(v.minBid);
    v.bidStep = LimitBidStep(v.bidStep);
    return v;
}

// setCell returning false means the row no longer exists. The throw reaches the caller's log, and
// any cells written before the failing one keep their new text.
void WriteOptions(KeywordGrid& grid, int row, const OptionValues& v) {
    const std::pair<int, const QString*> cells[] = {
        {KeywordGrid::TargetRank, &v.targetRank}, {KeywordGrid::MaxBid, &v.maxBid},
        {KeywordGrid::MinBid, &v.minBid},         {KeywordGrid::Device, &v.device},
        {KeywordGrid::BidStep, &v.bidStep},       {KeywordGrid::Region, &v.region}};
    for (const auto& [column, text] : cells)
        if (!grid.setCell(column, row, *text))
            throw std::runtime_error(QStringLiteral("row %1 is gone").arg(row).toStdString());
}

void ApplyDefaultsToAllRows(KeywordGrid& grid, const MultiGroupDefaults& defaults) {
    // Unlike a load from records, this path writes the page's step without LimitBidStep.
    const OptionValues v = FromDefaults(defaults);
    auto held = grid.hold();
    for (int row = 0; row < grid.rowCount(); ++row) WriteOptions(grid, row, v);
}

// Keyword ids of the rows (trimmed) and the first row of each id, built once per load.
struct RowIndex {
    std::vector<QString> ids;
    QHash<QString, int> first;
    // The map keeps only the lowest row of each trimmed id, blank ids included; later rows with
    // the same id are reached through next.
    explicit RowIndex(const KeywordGrid& grid) {
        const int rows = grid.rowCount();
        ids.reserve(static_cast<size_t>(rows));
        first.reserve(rows);
        for (int row = 0; row < rows; ++row) {
            ids.push_back(grid.cell(KeywordGrid::KeywordId, row).trimmed());
            if (!first.contains(ids.back())) first.insert(ids.back(), row);
        }
    }
    // A linear scan past `after`; -1 means no further row has the id, which ends ApplyRecord's
    // loop.
    int next(const QString& id, int after) const {
        for (size_t row = static_cast<size_t>(after) + 1; row < ids.size(); ++row)
            if (ids[row] == id) return static_cast<int>(row);
        return -1;
    }
};

void ApplyRecord(KeywordGrid& grid, const RowIndex& index, const QString& selected, const QString& kid,
                 const OptionValues& v, LogChannel logMode) {
    // An id found in no row gives -1, so the loop never runs and the record is dropped without a
    // log line. A row that fails is logged, and the next row with the same id is tried.
    for (int row = index.first.value(kid, -1); row >= 0; row = index.next(kid, row)) {
        try {
            // The tick, field 0, is written first, then the six option cells.
            if (!grid.setCell(KeywordGrid::Selected, row, selected))
                throw std::runtime_error(QStringLiteral("row %1 is gone").arg(row).toStdString());
            WriteOptions(grid, row, v);
            return;
        } catch (const std::exception& e) {
            logw(QStringLiteral("그리드 업데이트 오류, kid: %1, 예외 메시지: %2").arg(kid, Msg(e)), logMode);
        }
    }
}

// Cells are joined with '^' and records end with "||": those characters inside a cell would shift the
// fields of the record, so they are written as blanks.
QString FieldText(const QString& cell) {
    // For example, "a^b|c" is written as "a b c".
    QString text = cell;
    text.replace(QLatin1Char('^'), QLatin1Char(' '));
    text.replace(QLatin1Char('|'), QLatin1Char(' '));
    return text;
}

}  // namespace

bool LoadKeywordOptions(const QString& dataFolder, const QString& accountId, const QString& key,
                        KeywordGrid& grid, LogChannel logMode, const MultiGroupDefaults& defaults) {
    const QString path = OptionFilePath(dataFolder, accountId, key);
    // Defaults count only on the MultiGroup channel, and only when the page's box is enabled.
    const bool useDefaults = logMode == LogChannel::MultiGroup && defaults.enabled;
    const QString defaultsLine = QStringLiteral(">>>>> 멀티그룹 입찰의 기본 입찰인 경우 [%1]");
    QString text;
    try {
        // With no file, defaults mode still fills every row, but the result is false because
        // nothing was loaded.
        if (!QFileInfo::exists(path)) {
            logw(QStringLiteral("[%1] 설정파일이 존재하지 않습니다!").arg(path), logMode);
            if (useDefaults) {
                logw(defaultsLine.arg(QStringLiteral("설정파일 없음")), logMode);
                ApplyDefaultsToAllRows(grid, defaults);
            }
            return false;
        }
        bool readable = false;
        text = ReadTextFile(path, &readable).trimmed();
        // An unreadable file is turned into an exception so that it shares the log line and the
        // false result of other read failures.
        if (!readable) throw FileError("the file cannot be opened");
    } catch (const std::exception& e) {
        logw(QStringLiteral("&&&& 설정파일 없음:: %1, 예외 메시지: %2").arg(path, Msg(e)), logMode);
        return false;
    }

    try {
        if (DebugMode.load()) {
            logw(QStringLiteral("-----------------------------------"), logMode);
            logw(text, logMode);
        }
        // Text under 10 characters counts as holding no options; the grid is left untouched, even
        // in defaults mode.
        if (text.size() < 10) {
            if (DebugMode.load()) logw(QStringLiteral("&&&& 옵션정보내용없음  %1").arg(key), logMode);
            return false;
        }
        if (useDefaults) logw(defaultsLine.arg(QStringLiteral("설정파일 로딩")), logMode);

        const QStringList records = SplitText(kRecordEnd, text);
        auto held = grid.hold();  // rows stay where the index found them
        // The index is built only after the hold is taken, so its row numbers match the rows being
        // written.
        const RowIndex index(grid);
        for (const QString& record : records) {
            const bool debug = DebugMode.load();
            if (debug) logw(record, logMode);
            const QStringList fields = SplitText(kFieldSep, record);
            if (debug) {
                for (qsizetype i = 0; i < fields.size(); ++i)
                    logw(QStringLiteral("Arr2[%1] = %2").arg(QString::number(i), fields[i]), logMode);
                logw(QStringLiteral("--------------------->>"), logMode);
            }
            OptionValues values;
            // A record with too few fields is logged and skipped; the remaining records are still
            // applied.
            try {
                values = FromRecord(fields, useDefaults, defaults);
            } catch (const std::exception& e) {
                logw(record, logMode);
                logw(QStringLiteral("GroupKeywordOption_load ERR...., 예외 메시지: %1").arg(Msg(e)), logMode);
                continue;
            }
            ApplyRecord(grid, index, fields[0], fields[2], values, logMode);
        }
    } catch (const std::exception& e) {
        logw(QStringLiteral("%1 옵션파일 로딩[%2] Err, 예외 메시지: %3").arg(path, key, Msg(e)), logMode);
        return false;
    }
    // The result is true even when records were skipped or matched no row.
    logw(QStringLiteral("%1 옵션파일 로딩[%2] Done typeUnit").arg(path, key), logMode);
    return true;
}

QHash<QString, KeywordLimits> OptionFileLimits(const QString& text) {
    QHash<QString, KeywordLimits> limits;
    // The first record of each non-blank id wins. FromRecord cannot throw here, because the field
    // count has already been checked.
    for (const QString& record : SplitText(kRecordEnd, text.trimmed())) {
        const QStringList fields = SplitText(kFieldSep, record);
        if (fields.size() < kMinFields) continue;
        const QString id = fields[2].trimmed();
        if (id.isEmpty() || limits.contains(id)) continue;
        const OptionValues v = FromRecord(fields, false, {});
        limits.insert(id, {v.maxBid, v.minBid});
    }
    return limits;
}

QString KeywordOptionsText(const std::vector<QStringList>& rows,
                           const std::function<void(int place, int column, const QString& cell)>& eachCell) {
    QString text;
    for (const QStringList& row : rows) {
        QString record;
        for (size_t i = 0; i < OptionColumns.size(); ++i) {
            const int column = OptionColumns[i];
            // QStringList::value returns an empty string for a column the row lacks, so each
            // record still has 12 fields.
            const QString cell = row.value(column);
            if (eachCell) eachCell(static_cast<int>(i) + 1, column, cell);
            record += FieldText(cell) + kFieldSep;
        }
        // This drops the '^' after the twelfth field, leaving 11 separators before the record's
        // "||".
        record.chop(kFieldSep.size());
        text += record + kRecordEnd;
    }
    return text;
}

void SaveKeywordOptions(const QString& dataFolder, const KeywordGrid& grid, const QString& accountId,
                        const QString& key) {
    const QString path = OptionFilePath(dataFolder, accountId, key);
    // An existing folder is fine; only a folder that cannot be made is worth a line.
    if (!QDir().mkpath(OptionFolder(dataFolder)))
        logw(QStringLiteral("환경저장 :: %1 %2 ").arg(accountId, key), LogChannel::Main);
    // Failures while building or writing the text are logged on Main and not passed on to the
    // caller.
    try {
        const bool debug = DebugMode.load();
        const QString text =
            KeywordOptionsText(grid.rows(), [debug](int place, int column, const QString& cell) {
                if (debug)
                    logw(QStringLiteral("cnt:[%1] col:[%2] [%3]")
                             .arg(QString::number(place), QString::number(column), cell),
                         LogChannel::Main);
            });
        logw(path, LogChannel::Main);
        WriteTextFile(path, text);
    } catch (const std::exception&) {
        logw(QStringLiteral("파일 저장 오류 :: %1").arg(path), LogChannel::Main);
    }
}

}  // namespace velbrin
