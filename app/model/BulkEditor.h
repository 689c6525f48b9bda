#pragma once
// Tools that change many rows at once: the setting editor that writes one option value into every row
// of a keyword table, and the group-list tools that move ticked groups into the bid-group list and
// delete ticked ones from it.
#include "app/model/Control.h"
#include "app/model/NumberBoxes.h"
#include "common/Log.h"
#include "common/Table.h"

#include <QString>
#include <optional>

namespace velbrin {

// The controls of one copy of the setting editor.
struct SettingEditor {
    Control& item;    // item choice ("설정 항목 선택", "최대값", ...)
    Control& value;   // value box
    Control& device;  // device choice, shown instead of the value box for "PC/Mobile선택"
};

// The keyword column an item names; -1 for the prompt (or an unknown text).
int SettingItemColumn(const QString& item);

// The item choice was clicked: the value box or, for the device item, the device choice is shown.
void ShowItemChoice(const SettingEditor& editor);

// The range of a number column the editor writes (maximum, minimum, target rank, bid step).
std::optional<NumberRange> SettingItemRange(int column);

// Writes the editor's value into the item's column of every row, ticked or not, as typed. While the item
// choice shows its prompt, or a number column's value is no number of its range, nothing is written; a
// line on logMode says why. True when written.
bool ApplySettingToAll(const SettingEditor& editor, KeywordGrid& table, LogChannel logMode);

// Appends every ticked row of the all-groups list to the bid-group list, unticked, with an empty note;
// the source rows stay as they are. Returns how many were appended.
int MoveSelectedGroups(const GroupTable& all, GroupTable& bidList);
// Deletes every ticked row of the bid-group list; returns how many went.
int DeleteSelectedGroups(GroupTable& bidList);

}  // namespace velbrin
