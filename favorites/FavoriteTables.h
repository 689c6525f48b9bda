#pragma once
// The ten favorite slots filled from the account's labels: slot n shows label n, its keyword table holds
// the label's keywords with the state of their campaign and group, and the label's option file. One
// reload or options save runs at a time.
#include "common/Log.h"
#include "common/Table.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace velbrin {

inline constexpr int kFavoriteSlots = 10;

// The window's slots as the favorites code works on them.
struct FavoritePage {
    QString dataFolder;                                 // holds CONF
    QString loginId;                                    // the session's login id, for the option files
    std::array<KeywordGrid*, kFavoriteSlots> tables{};  // NextGrid100 .. NextGrid109
    std::function<void(int slot, const QString& caption)> setCaption;  // its run check box and tab
    std::function<int()> visibleTab;                                   // the favorites tab shown
};

// "즐겨찾기 " + (slot + 1): the caption of a slot without a label.
QString DefaultFavoriteCaption(int slot);

// The table of a slot, or null after logging "ShowCurrentGrid 잘못된 탭 인덱스: " + index.
KeywordGrid* FavoriteGridByIndex(const FavoritePage& page, int index, LogChannel logMode);
// Logs the visible tab's index, then gives its table (null after logging "잘못된 탭 인덱스: " + index).
KeywordGrid* ActiveFavoriteGrid(const FavoritePage& page, LogChannel logMode);
// The label id at that place of the label list; empty after logging "Record not found for nccLabelId: ".
QString LabelIdAtIndex(int index, LogChannel logMode);

// The trimmed CampaignOnOff of the first row of the campaign, or empty.
QString FindCampaignOnOff(const KeywordGrid& table, const QString& campaignId);
struct GroupOnOff {
    QString state;  // trimmed GroupOnOff
    QString link;   // trimmed LinkUrl
};
// The first row of the group's state and link, or empty texts.
GroupOnOff FindGroupOnOff(const KeywordGrid& table, const QString& groupId);

// Fills the table from the label keyword list and applies the label's option file. Every campaign and
// group state is read before the table is held (one request per distinct id that answers); then the
// table is held while its rows are replaced and its options loaded.
void FillFavoriteGrid(KeywordGrid& table, const QString& labelId, const FavoritePage& slots,
                      LogChannel logMode);
// Captions and fills one slot per label (the first ten labels; the rest are logged and not asked for),
// and empties the slots left without a label.
void FillFavoriteSlots(const FavoritePage& page, LogChannel logMode);
// Reads the labels, then fills the slots. Raises, with no slot touched, when the labels cannot be read.
void LoadLabels(const FavoritePage& page, LogChannel logMode);

// One reload or options save at a time. On the UI thread a second one is refused (it would wait on
// itself, since both pump the window's events); a worker waits for its turn (or shutdown).
// ReloadFavorites: false when refused or ended by shutdown; raises as LoadLabels does.
bool ReloadFavorites(const FavoritePage& page, LogChannel logMode);
// Saves the visible slot's options to the label's option file; refused without a label id.
// False when nothing was written.
bool SaveFavoriteOptions(const FavoritePage& page, LogChannel logMode);
// The label's keywords as the ad centre holds them now, id -> userLock (true: paused by the user);
// nullopt when the label's keywords cannot be read (or there is no label).
std::optional<QHash<QString, bool>> LabelKeywordLocks(const QString& labelId);
// True while a reload or an options save runs.
bool FavoritesWorkRunning();

}  // namespace velbrin
