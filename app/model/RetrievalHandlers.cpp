// The campaign and group choices of the one-group page, and the refills the sign-in runs.
#include "api/RecordLists.h"
#include "api/Retrieval.h"
#include "app/model/Selections.h"
#include "app/model/TForm3.h"
#include "common/Log.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>

namespace velbrin {

namespace {

// Shows the busy notice while it lives: it goes away also when the step fails.
class BusyNotice {
  public:
    explicit BusyNotice(Control& panel) : panel_(panel) { panel_.setVisible(true); }
    ~BusyNotice() { panel_.setVisible(false); }
    BusyNotice(const BusyNotice&) = delete;
    BusyNotice& operator=(const BusyNotice&) = delete;

  private:
    Control& panel_;
};

// Lets the view draw the notice before the requests start. Clicks wait until the choice is done, so a
// second choice never runs inside this one.
void DrawPendingOnce() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

OptionSource TForm3::KeywordOptionSource(LogChannel logMode) const {
    OptionSource source{DataFolder(), {}};
    if (logMode != LogChannel::MultiGroup) return source;
    source.defaults.enabled = Multi_BasicCheckBox.checked();
    source.defaults.targetRank = GroupTargerRank.text();
    source.defaults.maxMoney = MaxMoney.text();
    source.defaults.minMoney = MinMoney.text();
    source.defaults.addSubMoney = MultiAddSubMoney.text();
    source.defaults.pcMobile = PCMobileSelect.selectedText();
    if (!source.defaults.enabled) return source;
    // Defaults that are no numbers of their range would bid under limits nobody set: such a sweep bids
    // nothing (no target rank) until the boxes are mended.
    bool good = numberBoxes_.accepts(GroupTargerRank, Ranges::Rank, logMode);
    for (const Control* box : {&MaxMoney, &MinMoney})
        good = numberBoxes_.accepts(*box, Ranges::Bid, logMode) && good;
    good = numberBoxes_.accepts(MultiAddSubMoney, Ranges::Step, logMode) && good;
    if (!good) source.defaults.targetRank = QStringLiteral("0");
    return source;
}

void TForm3::FetchCampaigns() {
    // The names come back in the list's order; the combo's text stays the prompt until a choice.
    Campaign_ComboBox.setItems(velbrin::FetchCampaigns(), -1);
}

void TForm3::get_all_group() {
    velbrin::get_all_group(NextGrid4);
}

void TForm3::Campaign_ComboBoxClick() {
    BusyNotice busy(DataLoading_Panel);
    globla_camName.set(Campaign_ComboBox.selectedText());
    // A group belongs to one campaign: the one chosen before goes, so no loop reloads it under the new
    // campaign. It is cleared before the campaign changes, so a loop never reads the old group with it.
    global_nccAdgroupId.set(QString());
    globla_groupName.set(QString());
    // The old campaign's groups go at once: if reading the new ones fails, no stale group can be chosen.
    Group_ComboBox.setItems({QStringLiteral("그룹 선택")}, 0);
    const CampaignChoice choice = SelectCampaign(Campaign_ComboBox.selected());
    global_CampaignId.set(choice.campaignId);
    Group_ComboBox.setItems(choice.groupItems, 0);
}

void TForm3::Group_ComboBoxClick() {
    // The window stays live while this choice waits for a loop's reload, so the user may choose again
    // meanwhile: the waiting choice takes whatever group is chosen when its turn comes.
    if (groupChoiceRunning_) return;
    groupChoiceRunning_ = true;
    const auto done = qScopeGuard([this] { groupChoiceRunning_ = false; });
    BusyNotice busy(DataLoading_Panel);
    DrawPendingOnce();
    if (Group_ComboBox.selected() <= 0) return;  // the prompt "그룹 선택" (or nothing) is no group
    try {
        RetrievalLock retrieval;  // a loop's reload finishes first
        const int item = Group_ComboBox.selected();
        if (item <= 0) return;
        const int i = item - 1;
        logw(QStringLiteral(">>>>>>> 선택 인덱스 [%1]").arg(i), LogChannel::Main);
        QString id, name;
        if (const auto group = AdgroupDataArray.at(static_cast<std::size_t>(i))) {
            id = group->nccAdgroupId;
            name = group->name;
            globla_groupName.set(name);
            logw(QStringLiteral(">>>>>>> 선택 그룹 [%1][%2][%3]").arg(QString::number(i), id, name),
                 LogChannel::Main);
        }
        global_nccAdgroupId.set(id);
        select_group(global_CampaignId.get(), id, name, LogChannel::Basic, NextGrid1,
                     KeywordOptionSource(LogChannel::Basic));
        NoteOptionsInForce();
    } catch (const std::exception& e) {
        logw(QStringLiteral("그룹 선택 오류: ") + QString::fromUtf8(e.what()), LogChannel::Main);
    }
}

}  // namespace velbrin
