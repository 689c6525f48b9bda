// The setting editors of the one-group and favorites pages, the one-group page's settings save, and the
// group-list tools of the group bid page.
#include "app/model/BulkEditor.h"
#include "app/model/FormHost.h"
#include "app/model/TForm3.h"
#include "bidding/KeywordOptions.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"

namespace velbrin {

// The one-group page's copy of the editor; ComboBox3Click below drives the favorites page's copy.
void TForm3::ComboBox1Click() {
    ShowItemChoice({ComboBox1, SetVal_Edit, PCMOBILEComboBox});
}

void TForm3::ComboBox3Click() {
    ShowItemChoice({ComboBox3, SetVal_Edit2, PCMOBILEComboBox2});
}

void TForm3::Button14Click() {
    ApplySettingToAll({ComboBox1, SetVal_Edit, PCMOBILEComboBox}, NextGrid1, LogChannel::Basic);
}

// Writes into the table of the favorites tab selected now; a tab index with no table is shown to
// the user and nothing is written.
void TForm3::Button39Click() {
    const int tab = NxPageControl2.selected();
    logw(QStringLiteral("현재 선택된 탭 인덱스: ") + QString::number(tab), LogChannel::Favorites);
    KeywordGrid* table = FavoriteGrid(tab);
    if (!table) {
        host().ShowMessage(QStringLiteral("잘못된 탭 인덱스: ") + QString::number(tab));
        return;
    }
    ApplySettingToAll({ComboBox3, SetVal_Edit2, PCMOBILEComboBox2}, *table, LogChannel::Favorites);
}

void TForm3::Button15Click() {
    // The group id comes from the first row only, so an empty table or a first row without an id
    // saves nothing.
    const QString groupId = NextGrid1.cell(KeywordGrid::AdgroupId, 0);
    if (groupId.isEmpty()) {
        logw(QStringLiteral("저장값 없음"), LogChannel::Basic);
        return;
    }
    SaveKeywordOptions(DataFolder(), NextGrid1, SessionCredentials::instance().login_id(), groupId);
    // Saving makes the saved cells the new reference, so UnsavedOptionEdits reports no change
    // until the next edit.
    NoteOptionsInForce();
}

namespace {

// The cells of a keyword table the user sets and the option file keeps, row by row.
QString OptionSettingsText(const KeywordGrid& grid) {
    // Only these columns are compared. The 0x1f separator after each cell keeps "1","23" apart
    // from "12","3".
    static constexpr int kSettings[] = {
        KeywordGrid::KeywordId, KeywordGrid::Selected, KeywordGrid::TargetRank, KeywordGrid::MaxBid,
        KeywordGrid::MinBid,    KeywordGrid::Device,   KeywordGrid::BidStep,    KeywordGrid::Region};
    QString text;
    for (const QStringList& row : grid.rows()) {
        for (int column : kSettings) text += row.value(column) + QLatin1Char('\x1f');
        text += QLatin1Char('\n');
    }
    return text;
}

}  // namespace

bool TForm3::UnsavedOptionEdits() const {
    const QString now = OptionSettingsText(NextGrid1);
    std::lock_guard guard(optionsLock_);
    const auto known = optionsInForce_.find(&NextGrid1);
    // An empty table never counts as unsaved. A filled table with no reference text is compared
    // with an empty string, so it counts as unsaved.
    return NextGrid1.rowCount() > 0 && now != (known != optionsInForce_.end() ? known->second : QString());
}

bool TForm3::UnsavedFavoriteEdits() const {
    for (int i = 0; i < FavoriteSlots; ++i) {
        const KeywordGrid* grid = FavoriteGrid(i);
        const QString now = OptionSettingsText(*grid);
        // The lock is taken per grid after its text is built, guarding only the shared
        // optionsInForce_ map.
        std::lock_guard guard(optionsLock_);
        // A table never loaded here (filled elsewhere) has nothing typed in it.
        const auto known = optionsInForce_.find(grid);
        if (known != optionsInForce_.end() && now != known->second) return true;
    }
    return false;
}

void TForm3::NoteOptionsInForce() {
    QString now = OptionSettingsText(NextGrid1);
    std::lock_guard guard(optionsLock_);
    optionsInForce_[&NextGrid1] = std::move(now);
}

void TForm3::NoteFavoriteOptionsInForce() {
    for (int i = 0; i < FavoriteSlots; ++i) {
        const KeywordGrid* grid = FavoriteGrid(i);
        QString now = OptionSettingsText(*grid);
        std::lock_guard guard(optionsLock_);
        optionsInForce_[grid] = std::move(now);
    }
}

// True lets the start go on. Yes saves through the page's own save handler first, No starts
// without saving, and Cancel (or no change) decides as shown.
bool TForm3::SettleOptionEdits(OptionEdits which, LogChannel logMode) {
    const bool favorites = which == OptionEdits::Favorites;
    if (!(favorites ? UnsavedFavoriteEdits() : UnsavedOptionEdits())) return true;
    // The loop reads the option files: settings typed since they were loaded or saved would go without
    // a word.
    switch (host().AskYesNoCancel(
        QStringLiteral("저장하지 않은 환경설정 변경(체크, 목표순위, 입찰값 등)이 있습니다.\n"
                       "입찰을 시작하면 설정 파일을 다시 불러오므로 저장하지 않은 변경은 사라집니다.\n\n"
                       "예: 저장한 후 시작   아니오: 저장하지 않고 시작   취소: 시작하지 않음"))) {
        case FormHost::Answer::Yes:
            favorites ? Button35Click() : Button15Click();
            logw(QStringLiteral("환경설정 저장 후 입찰 시작"), logMode);
            return true;
        case FormHost::Answer::No:
            logw(QStringLiteral("저장하지 않은 환경설정 변경은 버리고 입찰 시작"), logMode);
            return true;
        case FormHost::Answer::Cancel:
            break;
    }
    logw(QStringLiteral("입찰 시작 취소 - 저장하지 않은 환경설정 변경 있음"), logMode);
    return false;
}

void TForm3::Button24Click() {
    // The returned count is not used here.
    MoveSelectedGroups(NextGrid4, NextGrid5);
    Button7Click();
}

void TForm3::Button1Click() {
    DeleteSelectedGroups(NextGrid5);
    Button7Click();
}

}  // namespace velbrin
