// A keyword option file as the keyword load reads it: any bytes (BOMs, UTF-8, CP949, broken records),
// applied to a table of four keywords (one of them twice). Checked: an applied record leaves its row's
// limits in their bounds, whatever the file said.
#include "bidding/KeywordOptions.h"
#include "bidding/OptionFilePath.h"
#include "common/SharedState.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>

using namespace velbrin;
using namespace velbrin::fuzz;

namespace {

const QString kAccount = QStringLiteral("fuzz01");
const QString kGroup = QStringLiteral("grp-a001-01-000000000001");

bool AllDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

bool AtMost(const QString& digits, qint64 limit) {
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok && value <= limit;
}

void FillTable(KeywordGrid& grid) {
    const char* ids[] = {"nkw-a001-01-000000000001", "nkw-a001-01-000000000002", "nkw-a001-01-000000000003",
                         "nkw-a001-01-000000000001", "nkw-a001-01-000000000004"};
    for (const char* id : ids) {
        QStringList row(KeywordGrid::ColumnCount);
        row[KeywordGrid::Selected] = QStringLiteral("False");
        row[KeywordGrid::KeywordId] = QString::fromLatin1(id);
        row[KeywordGrid::AdgroupId] = kGroup;
        grid.addRow(row);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString folder = ScratchFolder();
    QDir().mkpath(OptionFolder(folder));
    {
        QFile file(OptionFilePath(folder, kAccount, kGroup));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(Bytes(data, size));
    }
    DebugMode = size % 2 == 1;  // half the inputs also go through the verbose lines
    KeywordGrid grid;
    FillTable(grid);
    LoadKeywordOptions(folder, kAccount, kGroup, grid, LogChannel::Main);
    MultiGroupDefaults defaults;
    defaults.enabled = size % 3 == 0;
    LoadKeywordOptions(folder, kAccount, kGroup, grid, LogChannel::MultiGroup, defaults);
    DebugMode = false;

    Check(grid.rowCount() == 5, "the load keeps the table's rows");
    for (int row = 0; row < grid.rowCount(); ++row) {
        if (grid.cell(KeywordGrid::MaxBid, row).isEmpty()) continue;  // no record for this keyword
        const QString maxBid = grid.cell(KeywordGrid::MaxBid, row);
        Check(AllDigits(maxBid) && AtMost(maxBid, 100000) && maxBid.toLongLong() > 0,
              "the maximum bid is a whole number from 1 to 100000");
        const QString minBid = grid.cell(KeywordGrid::MinBid, row);
        Check(AllDigits(minBid) && (minBid.size() > 2 || minBid.toInt() >= 70),
              "the minimum bid is 70 or more");
        const QString step = grid.cell(KeywordGrid::BidStep, row);
        Check(AllDigits(step) && AtMost(step, 500), "the bid step is at most 500");
        const QString region = grid.cell(KeywordGrid::Region, row);
        Check(!region.isEmpty() && region.size() <= 10, "the region is set and short");
    }
    return 0;
}
