// The favorites page: the slots' reload and options save, the favorites loop's buttons and thread body,
// and what the biz-money scheduler asks of the loop.
#include "app/model/TForm3.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "favorites/FavoriteTables.h"
#include "favorites/LabelLoop.h"

#include <QScopeGuard>
#include <exception>

namespace velbrin {

FavoritePage TForm3::Favorites() {
    FavoritePage page;
    page.dataFolder = DataFolder();
    page.loginId = SessionCredentials::instance().login_id();
    for (int i = 0; i < FavoriteSlots; ++i) page.tables[static_cast<size_t>(i)] = FavoriteGrid(i);
    // Control models take changes from any thread and show them on the UI thread.
    page.setCaption = [this](int slot, const QString& caption) {
        if (Control* box = FavoriteCheckBox(slot)) box->setText(caption);
        NxPageControl2.setItemText(slot, caption);
    };
    page.visibleTab = [this] { return NxPageControl2.selected(); };
    return page;
}

BasicLoopSettings TForm3::LabelSettings() const {
    return LoopSettings(LabelWaitTimeEdit, LogChannel::Favorites);
}

void TForm3::CheckBox1Click() {
    // "BZ 사용" shows the BZ settings: the top panel grows to hold them.
    FavoritesTopPanel.setHeight(CheckBox1.checked() ? FavoritesPanelBzHeight : FavoritesPanelCompactHeight);
}

void TForm3::Button34Click() {
    const auto ended = qScopeGuard([this] {
        favoritesWorkOnUi_ = false;
        QueueDeferredTicks();
    });
    favoritesWorkOnUi_ = true;
    if (ReloadFavorites(Favorites(), LogChannel::Favorites)) NoteFavoriteOptionsInForce();
}

void TForm3::Button35Click() {
    const auto ended = qScopeGuard([this] {
        favoritesWorkOnUi_ = false;
        QueueDeferredTicks();
    });
    favoritesWorkOnUi_ = true;
    if (SaveFavoriteOptions(Favorites(), LogChannel::Favorites)) NoteFavoriteOptionsInForce();
}

void TForm3::Button36Click() {
    // The loop's first pass reloads the labels' option files.
    if (LabelLoop.stopped() && !SettleOptionEdits(OptionEdits::Favorites, LogChannel::Favorites)) return;
    // The biz-money scheduler has stopped the loop for its off/on cycle and starts it again at the end.
    if (bzCycleRunning_) {
        logw(QStringLiteral("BZ 작업 진행중 - 즐겨찾기 입찰실행은 BZ 작업 후 다시 시작됩니다."),
             LogChannel::Favorites);
        bzRestartLoop_ = true;
        LabelLoopStateLine.held(BzHoldsLoopNote);
        return;
    }
    StartLabelLoop();
}

void TForm3::StartLabelLoop() {
    LabelLoop.setTag(2);
    LabelLoop.start();  // no effect while it runs
}

void TForm3::Button38Click() {
    // Asked by the user during a BZ cycle: the cycle does not start the loop again at its end.
    if (bzCycleRunning_) {
        bzRestartLoop_ = false;
        LabelLoopStateLine.stopped();
    }
    StopLabelLoop();
}

void TForm3::StopLabelLoop() {
    LabelLoop.setTag(0);
    LabelLoopStateLine.stopRequested();
    try {
        LabelLoop.requestStop();  // the pass under way completes
    } catch (const std::exception& e) {
        logw(QStringLiteral("즐겨 찾기 입찰 thread: ") + QString::fromUtf8(e.what()), LogChannel::Basic);
    }
}

LabelLoopEnv TForm3::FavoritesLoopEnv() {
    LabelLoopEnv env;
    env.settings = [this] { return LabelSettings(); };
    env.currentTime = [this] { return CurrentTime(); };
    env.reload = [this] {
        if (ReloadFavorites(Favorites(), LogChannel::Favorites)) NoteFavoriteOptionsInForce();
    };
    env.ticked = [this](int slot) -> std::optional<bool> {
        const Control* box = FavoriteCheckBox(slot);
        return box ? std::optional<bool>(box->checked()) : std::nullopt;
    };
    env.caption = [this](int slot) { return NxPageControl2.items().value(slot); };
    env.table = [this](int slot) { return FavoriteGridByIndex(Favorites(), slot, LogChannel::Favorites); };
    env.showRunning = [this](bool running) {
        Button36.setEnabled(!running);
        Button38.setEnabled(running);
        running ? LabelLoopStateLine.running() : LabelLoopStateLine.stopped();
    };
    env.stopWanted = [this] { return LabelLoop.tag() == 0; };
    env.endWorker = [] {};
    return env;
}

// Runs on the loop's thread: control changes go through the models, which hand them to the UI thread.
void TForm3::LabelLoopRun(LoopThread& thread) {
    LabelLoopEnv env = FavoritesLoopEnv();
    env.endWorker = [&thread] { thread.requestStop(); };
    labelPass_.begin();
    const auto ended = qScopeGuard([this] { labelPass_.end(); });
    const WaitsShownOn waits(LabelLoopStateLine);
    LabelLoopRunMain(env);
}

bool TForm3::FavoritesLoopWanted() const {
    return LabelLoop.tag() > 0;
}

bool TForm3::FavoritesPassUnderWay() const {
    return labelPass_.underWay();
}

bool TForm3::WaitFavoritesPassEnded(std::chrono::milliseconds timeout) const {
    return labelPass_.waitEnded(timeout);
}

}  // namespace velbrin
