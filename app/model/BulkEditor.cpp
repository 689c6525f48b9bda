/*
 * Maps the setting editor's item choice to a keyword column and, for number columns, a range. A
 * value is written only after it passes that range check, and then into every row. The group-list
 * tools copy ticked rows of one group table into the bid-group list, or delete ticked rows from
 * that list.
 */
#include "app/model/BulkEditor.h"

#include "app/model/NumberBoxes.h"
#include "common/Log.h"

namespace velbrin {

namespace {

// The same text appears as the device entry of the column table below. Both ShowItemChoice and
// ApplySettingToAll compare against it to pick the device choice over the value box.
const QString kDeviceItem = QStringLiteral("PC/Mobile선택");

}  // namespace

// The device, region and any other columns have no range, so the apply step does no number check
// for them.
std::optional<NumberRange> SettingItemRange(int column) {
    switch (column) {
        case KeywordGrid::MaxBid:
        case KeywordGrid::MinBid:
            return Ranges::Bid;
        case KeywordGrid::TargetRank:
            return Ranges::Rank;
        case KeywordGrid::BidStep:
            return Ranges::Step;
        default:
            return std::nullopt;
    }
}

int SettingItemColumn(const QString& item) {
    static const struct {
        const char* item;
        int column;
    } columns[] = {
        {"최대값", KeywordGrid::MaxBid},        {"최소값", KeywordGrid::MinBid},
        {"목표순위", KeywordGrid::TargetRank},  {"가감액", KeywordGrid::BidStep},
        {"PC/Mobile선택", KeywordGrid::Device}, {"지역설정", KeywordGrid::Region},
    };
    // Exact text match in table order: "목표순위" gives TargetRank, while the prompt or any text not
    // listed falls through to -1.
    for (const auto& c : columns)
        if (item == QString::fromUtf8(c.item)) return c.column;
    return -1;
}

void ShowItemChoice(const SettingEditor& editor) {
    const bool device = editor.item.selectedText() == kDeviceItem;
    editor.value.setVisible(!device);
    editor.device.setVisible(device);
}

bool ApplySettingToAll(const SettingEditor& editor, KeywordGrid& table, LogChannel logMode) {
    const QString item = editor.item.selectedText();
    const int column = SettingItemColumn(item);
    if (column < 0) {
        // The prompt names no column: writing nothing is the only safe reading of it.
        logw(QStringLiteral("설정 항목을 선택하세요 - 변경 안함 [%1]").arg(item), logMode);
        return false;
    }
    // For the device item the value comes from the device choice, which is the only control shown
    // then.
    const QString value = item == kDeviceItem ? editor.device.selectedText() : editor.value.text();
    // A number column takes only a number of its range: anything else would be read by the loops as
    // another number (a minus dropped, "１２" or "삼" as 0, which a maximum reads as no limit).
    if (const auto range = SettingItemRange(column); range && !NumberIn(value, *range)) {
        logw(NumberBoxRefusal(editor.value, value, *range) + QStringLiteral(" - 변경 안함 [%1]").arg(item),
             logMode);
        return false;
    }
    // Every row is written, ticked or not.
    for (int row = 0; row < table.rowCount(); ++row) table.setCell(column, row, value);
    return true;
}

int MoveSelectedGroups(const GroupTable& all, GroupTable& bidList) {
    int moved = 0;
    for (const QStringList& source : all.rows()) {
        if (source.value(GroupTable::Selected) != QLatin1String("True")) continue;
        // The new row starts with ColumnCount empty cells, so any column outside
        // AccountNo..RowAccessTokenKey (apart from Selected) stays empty.
        QStringList row(GroupTable::ColumnCount);
        row[GroupTable::Selected] = QStringLiteral("False");
        for (int c = GroupTable::AccountNo; c <= GroupTable::RowAccessTokenKey; ++c) row[c] = source.value(c);
        bidList.addRow(row);
        ++moved;
    }
    return moved;
}

int DeleteSelectedGroups(GroupTable& bidList) {
    auto held = bidList.hold();
    int deleted = 0;
    // Walking from the last row down keeps the indices of rows not yet visited valid after each
    // deletion; a row counts only when deleteRow reports success.
    for (int row = bidList.rowCount() - 1; row >= 0; --row)
        if (bidList.cell(GroupTable::Selected, row) == QLatin1String("True") && bidList.deleteRow(row))
            ++deleted;
    return deleted;
}

}  // namespace velbrin
