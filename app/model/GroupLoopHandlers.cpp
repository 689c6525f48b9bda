// The group bid page: the multi-group loop's buttons and thread body, and the save of the bid-group list.
#include "app/model/TForm3.h"
#include "bidding/GroupLoop.h"
#include "bidding/KeywordOptions.h"
#include "bidding/OptionFilePath.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "session/GridTextFile.h"

#include <QDir>
#include <QTime>
#include <exception>

namespace velbrin {

BasicLoopSettings TForm3::MultiSettings() const {
    return LoopSettings(BidWaitTimeSec, LogChannel::MultiGroup);
}

void TForm3::Button32Click() {
    // The loop bids each group from its option file, the one-group page's group included.
    if (GroupLoop.stopped() && !SettleOptionEdits(OptionEdits::Group, LogChannel::MultiGroup)) return;
    logw(QStringLiteral("**************** 멀티 처리 시작"), LogChannel::MultiGroup);
    logw(QStringLiteral("그룹입찰 시작"), LogChannel::MultiGroup);
    GroupLoop.setTag(1);
    GroupLoop.start();  // no effect while it runs
}

void TForm3::Button33Click() {
    GroupLoop.setTag(0);
    GroupLoopStateLine.stopRequested();
    try {
        GroupLoop.requestStop();
    } catch (const std::exception& e) {
        logw(QStringLiteral("멀티입찰 thread: ") + QString::fromUtf8(e.what()), LogChannel::Basic);
    }
}

// Runs on the loop's thread: control changes go through the models, which hand them to the UI thread.
void TForm3::GroupLoopRun(LoopThread& thread) {
    GroupLoopEnv env;
    env.settings = [this] { return MultiSettings(); };
    env.currentTime = [this] { return CurrentTime(); };
    env.options = [this] { return KeywordOptionSource(LogChannel::MultiGroup); };
    env.showRunning = [this](bool running) {
        Button32.setEnabled(!running);
        Button33.setEnabled(running);
        running ? GroupLoopStateLine.running() : GroupLoopStateLine.stopped();
    };
    env.stopRequested = [&thread] { return thread.stopRequested(); };
    const WaitsShownOn waits(GroupLoopStateLine);
    MultiBid(NextGrid5, NextGrid3, env);
    thread.requestStop();  // the loop has ended (stop or shutdown): the thread ends with it
}

void TForm3::Button7Click() {
    const QString loginId = SessionCredentials::instance().login_id();
    // Also fails when the folder exists; the save goes on either way.
    if (!QDir().mkdir(OptionFolder(DataFolder())))
        logw(QStringLiteral("그룹 실행 정보 저장 :: %1 ").arg(loginId), LogChannel::Basic);
    const QString path = GroupListFilePath(loginId);
    logw(QDir::toNativeSeparators(path), LogChannel::Basic);
    SaveGridTextFile(NextGrid5, path);
}

}  // namespace velbrin
