// The one-group loop's buttons and thread body, and the watchdog that restarts a loop whose thread ended
// while it was still wanted.
#include "api/RequestBudget.h"
#include "app/model/FormHost.h"
#include "app/model/Selections.h"
#include "app/model/TForm3.h"
#include "common/Alerts.h"
#include "common/Endpoints.h"
#include "common/Log.h"

#include <QTime>
#include <exception>

namespace velbrin {

BasicLoopSettings TForm3::LoopSettings(const Control& waitBox, LogChannel logMode) const {
    BasicLoopSettings s;
    s.runTimeChecked = RunTimeCheckBox.checked();
    s.runStartTime = RunStartTime.text();
    s.runEndTime = RunEndTime.text();
    s.bizMoneyFloor = BizMoneyCheckVal.text();
    s.waitSeconds = waitBox.text();
    if (s.runTimeChecked) {
        numberBoxes_.accepts(RunStartTime, Ranges::Hour, logMode);
        numberBoxes_.accepts(RunEndTime, Ranges::Hour, logMode);
    }
    numberBoxes_.accepts(BizMoneyCheckVal, Ranges::Won, logMode);
    // No wait would run the cycles back to back, each repeating its requests.
    if (!numberBoxes_.accepts(waitBox, Ranges::Seconds, logMode))
        s.waitSeconds = QString::number(kLabelPauseFallbackSeconds);
    return s;
}

BasicLoopSettings TForm3::BasicSettings() const {
    return LoopSettings(BasciWaitTimeEdit, LogChannel::Basic);
}

void TForm3::Button16Click() {
    // The loop's first cycle reloads the group's option file.
    if (BasicLoop.stopped() && !SettleOptionEdits(OptionEdits::Group, LogChannel::Basic)) return;
    tickNoteShown_ = false;
    logw(QStringLiteral("베이직 입찰 시작"), LogChannel::Basic);
    BasicLoop.setTag(1);
    BasicLoop.start();  // no effect while it runs
}

void TForm3::Button17Click() {
    BasicLoop.setTag(0);
    BasicLoopStateLine.stopRequested();
    try {
        BasicLoop.requestStop();
    } catch (const std::exception& e) {
        logw(QStringLiteral("An error occurred while stopping the thread: ") + QString::fromUtf8(e.what()),
             LogChannel::Basic);
    }
}

void TForm3::ReloadChosenGroup() {
    // Campaign first, then group: a campaign choice clears the group before it changes the campaign,
    // so this order never pairs the new campaign with the old group.
    const QString campaignId = global_CampaignId.get();
    const QString groupId = global_nccAdgroupId.get();
    const QString groupName = globla_groupName.get();
    select_group(campaignId, groupId, groupName, LogChannel::Basic, NextGrid1,
                 KeywordOptionSource(LogChannel::Basic));
    NoteOptionsInForce();
}

// Runs on the loop's thread: control changes go through the models, which hand them to the UI thread.
void TForm3::BasicLoopRun(LoopThread& thread) {
    BasicLoopEnv env;
    env.settings = [this] { return BasicSettings(); };
    env.currentTime = [this] { return CurrentTime(); };
    env.reload = [this] { ReloadChosenGroup(); };
    env.showRunning = [this](bool running) {
        Button16.setEnabled(!running);
        Button17.setEnabled(running);
        running ? BasicLoopStateLine.running() : BasicLoopStateLine.stopped();
    };
    env.stopRequested = [&thread] { return thread.stopRequested(); };
    const WaitsShownOn waits(BasicLoopStateLine);
    BasicBid(NextGrid1, env);
}

// The request budget in force and today's 429 answers, for the service page.
void TForm3::ShowRequestBudget() {
    const double configured = CurrentEndpoints().RequestsPerSecond;
    if (!(configured > 0)) {
        RequestBudgetState.setText(QStringLiteral("요청 한도: 없음"));
        return;
    }
    const http::BudgetFigures f = http::RequestBudget::instance().figures(http::BudgetCustomer(), configured);
    RequestBudgetState.setText(QStringLiteral("요청 한도: 초당 %1회 (설정 %2회), 오늘 429 응답 %3회")
                                   .arg(QString::number(f.inForce, 'f', 1),
                                        QString::number(f.configured, 'f', 1),
                                        QString::number(f.refusedToday)));
}

void TForm3::ThreadTimerTimer() {
    ShowRequestBudget();
    struct Watched {
        LoopThread* loop;
        const char* line;
        int marker;
        bool basic;
    };
    const Watched watched[] = {
        {&BasicLoop, "BasicLoop 강제 종료됨. 다시 실행", 1, true},
        {&GroupLoop, "GroupLoop 강제 종료됨. 다시 실행", 1, false},
        {&LabelLoop, "LabelLoop 강제 종료됨. 다시 실행", 2, false},
    };
    for (const Watched& w : watched) {
        const bool restart = w.loop->stopped() && w.loop->tag() > 0;
        NoteLoopRestart(w.loop->name(), restart);
        if (!restart) continue;
        logw(QString::fromUtf8(w.line), LogChannel::Basic);
        if (w.basic) logw(QStringLiteral("베이직 입찰 시작"), LogChannel::Basic);
        w.loop->setTag(w.marker);
        w.loop->start();
    }
}

}  // namespace velbrin
