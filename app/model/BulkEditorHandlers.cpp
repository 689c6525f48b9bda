// The setting editors of the one-group and favorites pages, the one-group page's settings save, and the
// group-list tools of the group bid page.
#include "app/model/BulkEditor.h"
#include "app/model/FormHost.h"
#include "app/model/TForm3.h"
#include "bidding/KeywordOptions.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"

namespace velbrin {

void TForm3::ComboBox1Click() {
    ShowItemChoice({ComboBox1, SetVal_Edit, PCMOBILEComboBox});
}

void TForm3::ComboBox3Click() {
    ShowItemChoice({ComboBox3, SetVal_Edit2, PCMOBILEComboBox2});
}

void TForm3::Button14Click() {
    ApplySettingToAll({ComboBox1, SetVal_Edit, PCMOBILEComboBox}, NextGrid1, LogChannel::Basic);
}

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
    const QString groupId = NextGrid1.cell(KeywordGrid::AdgroupId, 0);
    if (groupId.isEmpty()) {
        logw(QStringLiteral("저장값 없음"), LogChannel::Basic);
        return;
    }
    SaveKeywordOptions(DataFolder(), NextGrid1, SessionCredentials::instance().login_id(), groupId);
    NoteOptionsInForce();
}

namespace {

// The cells of a keyword table the user sets and the option file keeps, row by row.
QString OptionSettingsText(const KeywordGrid& grid) {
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
    return NextGrid1.rowCount() > 0 && now != optionsInForce_;
}

void TForm3::NoteOptionsInForce() {
    QString now = OptionSettingsText(NextGrid1);
    std::lock_guard guard(optionsLock_);
    optionsInForce_ = std::move(now);
}

void TForm3::Button24Click() {
    MoveSelectedGroups(NextGrid4, NextGrid5);
    Button7Click();
}

void TForm3::Button1Click() {
    DeleteSelectedGroups(NextGrid5);
    Button7Click();
}

}  // namespace velbrin
