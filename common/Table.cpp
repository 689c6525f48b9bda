/*
 * A grid of string rows with a fixed column count, guarded by one lock, that reports each change
 * to a single listener as a TableChange. A Hold keeps the lock across several calls. When clear
 * runs inside a Hold, single reports stop until the last Hold ends, and then the whole table goes
 * out once as Rebuilt. The keyword grid and group table column specs are built once into static
 * arrays and handed out as spans.
 */
#include "common/Table.h"

#include <array>

namespace velbrin {

Table::Table(std::span<const ColumnSpec> columns, int keyColumn) : columns_(columns), keyColumn_(keyColumn) {}

// The lock is taken before the count rises. The destructor below releases before unlocking, so the
// Rebuilt report goes out while the table is still locked.
Table::Hold::Hold(const Table& table) : table_(table) {
    table_.lock_.lock();
    ++table_.holds_;
}

Table::Hold::~Hold() {
    table_.release();
    table_.lock_.unlock();
}

void Table::release() const {
    // Only the last Hold to end reports, and only when a clear is pending. With two nested Holds,
    // the first destructor sees 1 left and returns.
    if (--holds_ > 0 || !rebuilding_) return;
    // Cleared before notify is called, because notify stays silent while rebuilding_ is set.
    rebuilding_ = false;
    if (!listener_) return;
    // The listener gets a shared copy of all rows, and the copy is made only when a listener
    // exists.
    notify({TableChange::Rebuilt, -1, -1, {}, {}, std::make_shared<const std::vector<QStringList>>(rows_)});
}

int Table::rowCount() const {
    std::lock_guard lock(lock_);
    return static_cast<int>(rows_.size());
}

QString Table::cell(int column, int row) const {
    std::lock_guard lock(lock_);
    // A row or column out of range gives an empty string rather than failing.
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= columnCount()) return {};
    return rows_[static_cast<size_t>(row)][column];
}

bool Table::setCell(int column, int row, const QString& text) {
    std::lock_guard lock(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= columnCount())
        return false;
    QString& target = rows_[static_cast<size_t>(row)][column];
    // Writing the same text reports success but sends no change.
    if (target == text) return true;
    target = text;
    notify({TableChange::CellChanged, row, column, text, {}});
    return true;
}

int Table::addRow(const QStringList& cells) {
    std::lock_guard lock(lock_);
    // Longer input is cut and shorter input padded. With 3 columns, {a} becomes {a, "", ""} and
    // {a, b, c, d} becomes {a, b, c}.
    QStringList row = cells.mid(0, columnCount());
    while (row.size() < columnCount()) row.append(QString());
    rows_.push_back(row);
    const int index = static_cast<int>(rows_.size()) - 1;
    notify({TableChange::RowAdded, index, -1, {}, row});
    return index;
}

bool Table::deleteRow(int row) {
    std::lock_guard lock(lock_);
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    // Later rows move up one index, and the report carries only the deleted index.
    rows_.erase(rows_.begin() + row);
    notify({TableChange::RowDeleted, row, -1, {}, {}});
    return true;
}

void Table::clear() {
    std::lock_guard lock(lock_);
    rows_.clear();
    // Inside a Hold, adds and cell changes after the clear are not reported singly either; the
    // Rebuilt sent at the end carries them.
    if (holds_ > 0)
        rebuilding_ = true;  // told whole when the hold ends
    else
        notify({TableChange::Reset, -1, -1, {}, {}});
}

std::vector<QStringList> Table::rows() const {
    std::lock_guard lock(lock_);
    return rows_;
}

void Table::setListener(Listener listener) {
    std::lock_guard lock(lock_);
    listener_ = std::move(listener);
}

void Table::notify(const TableChange& change) const {
    // Every caller holds the lock here, and nothing is sent while a rebuild is pending.
    if (listener_ && !rebuilding_) listener_(change);
}

namespace {

ColumnSpec Hidden(const char* name, const char* caption = "") {
    return {name, QString::fromUtf8(caption), false, false};
}
ColumnSpec Shown(const char* name, const char* caption, bool editable = false,
                 CellKind kind = CellKind::Text) {
    return {name, QString::fromUtf8(caption), true, editable, kind};
}

// Each column sits at a fixed index: 14 to 19 are hidden spares, 21 to 35 are the fifteen hidden
// rank bids, and the rest are named one by one.
std::array<ColumnSpec, KeywordGrid::ColumnCount> MakeKeywordColumns() {
    std::array<ColumnSpec, KeywordGrid::ColumnCount> c{};
    c[0] = Shown("Selected", "", true, CellKind::Check);
    c[1] = Hidden("AdgroupId", "그룹번호");
    c[2] = Hidden("KeywordId", "키워드번호");
    c[3] = Shown("Keyword", "키워드 명칭");
    c[4] = Shown("BidAmt", "입찰금액");
    c[5] = Shown("TargetRank", "목표순위-필수", true);
    c[6] = Shown("CurrentRank", "현재순위");
    c[7] = Shown("MaxBid", "입찰최대값", true);
    c[8] = Shown("MinBid", "입찰최소값", true);
    c[9] = Shown("Device", "PC/Mobile", true, CellKind::DeviceChoice);
    c[10] = Shown("BidStep", "가감액", true);
    c[11] = Shown("LinkUrl", "링크주소");
    c[12] = Shown("KeywordState", "키워드상태");
    c[13] = Shown("AdCount", "노출개수");
    static const char* spares[] = {"Spare14", "Spare15", "Spare16", "Spare17", "Spare18", "Spare19"};
    for (int i = 0; i < 6; ++i) c[14 + i] = Hidden(spares[i]);
    c[20] = Hidden("CurrentBid", "현입찰가");
    static const char* rankNames[] = {"RankBid1",  "RankBid2",  "RankBid3",  "RankBid4",  "RankBid5",
                                      "RankBid6",  "RankBid7",  "RankBid8",  "RankBid9",  "RankBid10",
                                      "RankBid11", "RankBid12", "RankBid13", "RankBid14", "RankBid15"};
    static const char* rankCaptions[] = {"1순위", "2순위", "3순위", "4순위", "5순위", "6순위", "7", "8",
                                         "9",     "10",    "11",    "12",    "13",    "14",    "15"};
    for (int r = 0; r < 15; ++r) c[21 + r] = Hidden(rankNames[r], rankCaptions[r]);
    c[36] = Hidden("Spare36");
    c[37] = Hidden("CampaignId", "캠페인번호");
    c[38] = Shown("CampaignOnOff", "캠페인OnOff", true);
    c[39] = Shown("GroupOnOff", "그룹OnOff", true);
    c[40] = Shown("Region", "지역설정", true);
    c[41] = Shown("InspectStatus", "inspectStatus");
    c[42] = Shown("Status", "status");
    c[43] = Shown("StatusReason", "statusReason");
    return c;
}

std::array<ColumnSpec, GroupTable::ColumnCount> MakeGroupColumns() {
    return {{Shown("Selected", "선택", true, CellKind::Check), Hidden("AccountNo", "계정고유번호"),
             Hidden("IdNo", "아이디 고유번호"), Shown("CampaignName", "캠페인명"),
             Hidden("CampaignId", "캠페인 번호"), Shown("GroupName", "그룹명"),
             Hidden("AdgroupId", "그룹 번호"), Hidden("RowCookie", "cookie"),
             Hidden("RowLoginToken", "logintoken"), Hidden("RowAccessTokenKey", "accesstoken-key"),
             Shown("Note", "비고")}};
}

}  // namespace

std::span<const ColumnSpec> KeywordGrid::Columns() {
    static const auto columns = MakeKeywordColumns();
    return columns;
}

std::span<const ColumnSpec> GroupTable::Columns(bool withNote) {
    static const auto columns = MakeGroupColumns();
    // The note column is the last one, so leaving it out just ends the span one column early.
    return std::span<const ColumnSpec>(columns).first(withNote ? ColumnCount : ColumnCount - 1);
}

}  // namespace velbrin
