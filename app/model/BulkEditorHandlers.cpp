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
