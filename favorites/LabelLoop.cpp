/*
 * Runs one pass of the favorites bid loop and marks whether a pass is under way. LabelLoopRunMain
 * shows the running state, reloads the slots, and hands them to Label_BidAll. It then either
 * pauses or ends the worker, and restores the buttons on every exit. Label_BidAll reads each slot
 * through the LabelLoopEnv callbacks and sends only ticked slots that have a table to KeywordPass.
 * PassMarker is a mutex-guarded flag whose end() wakes threads blocked in waitEnded; the UI thread
 * polls instead, so the window keeps handling events.
 */
#include "favorites/LabelLoop.h"

#include "bidding/KeywordPass.h"
#include "common/Log.h"
#include "common/RunCounts.h"
#include "common/Wait.h"
#include "favorites/FavoriteTables.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <exception>

namespace velbrin {

namespace {

const QString kWaitName = QStringLiteral("LabelBid");
constexpr int kUiPollMs = 10;

void LogLabel(const QString& text) {
    logw(text, LogChannel::Favorites);
}

// The pause between passes in seconds. A text that is no whole number above 0 would run the passes back
// to back, each repeating every label's requests: such a pause is the fallback, and it is logged.
int PauseSeconds(const QString& text) {
    // " 15 " gives 15. "0", "-3", "1.5" or empty text fail the test and give
    // kLabelPauseFallbackSeconds after a log line.
    bool whole = false;
    const int seconds = text.trimmed().toInt(&whole);
    if (whole && seconds > 0) return seconds;
    LogLabel(QStringLiteral("즐겨찾기 입찰대기시간 [%1] 사용 불가 - %2초 대기")
                 .arg(text, QString::number(kLabelPauseFallbackSeconds)));
    return kLabelPauseFallbackSeconds;
}

}  // namespace

void Label_BidAll(const LabelLoopEnv& env, LogChannel logMode) {
    const LoopChecks checks{logMode, kWaitName, QStringLiteral("즐겨찾기 Exception message: ")};
    try {
        for (int slot = 0; slot < kFavoriteSlots; ++slot) {
            // A close must not send the rest of the pass's requests.
            if (ShutdownRequested()) break;
            // The hours and the floor are checked again before each slot, so when the window
            // closes mid-pass the remaining slots are skipped while the loop still watches for
            // shutdown.
            if (CheckHoursAndFloor(env.settings(), env.currentTime, checks) != BasicCycle::Bid) continue;
            const std::optional<bool> ticked = env.ticked(slot);
            // A slot with no check box is skipped silently; an unticked one is logged first.
            if (!ticked) continue;
            if (!*ticked) {
                logw(QStringLiteral("즐겨찾기 불가 :: %1").arg(env.caption(slot)), logMode);
                continue;
            }
            logw(QStringLiteral("즐겨찾기 가능 :: %1").arg(env.caption(slot)), logMode);
            // A ticked slot without a table is logged as available but is not bid.
            if (KeywordGrid* table = env.table(slot)) KeywordPass(*table, logMode, env.caption(slot));
        }
    } catch (const std::exception& e) {
        logw(QStringLiteral("Label_BidAll 예외 발생: ") + QString::fromUtf8(e.what()), logMode);
    }
    logw(QStringLiteral(".... Label_BidAll"), logMode);
}

void LabelLoopRunMain(const LabelLoopEnv& env) {
    const auto done = [&env] {
        LogLabel(QStringLiteral("^^^^^^^^^^^^^^^^^^ 즐겨찾기  데이터 스레드 완료 "));
        env.showRunning(false);
    };
    LogLabel(QStringLiteral(">>>>>>>>>>>>>>>>> 즐겨찾기 데이터 처리 시작"));
    env.showRunning(true);
    try {
        env.reload();
        Label_BidAll(env, LogChannel::Favorites);
        if (!env.stopWanted()) {
            const QString text = env.settings().waitSeconds;
            LogLabel(QStringLiteral(">>>>>>>>>>>>>>>>>> 즐겨찾기  데이터 완료 대기시간 [%1]초").arg(text));
            // PauseSeconds runs twice here, so an unusable text logs its fallback line twice; both
            // calls give the same number.
            RunCounts::instance().loopWait(CountedAccount(), QStringLiteral("LabelLoop"), PauseSeconds(text));
            // The seconds are widened to int64 before the multiplication, so a pause of 3,000,000
            // s gives 3,000,000,000 ms without overflowing int.
            PumpedWait(kWaitName, static_cast<std::int64_t>(PauseSeconds(text)) * 1000);
        } else {
            LogLabel(QStringLiteral("즐겨찾기 ---------------------------"));
            env.endWorker();
        }
    } catch (...) {
        // A failed reload or pass still logs the closing line and restores the buttons before it
        // escapes. The normal path reaches the last done() only without an exception, so done
        // never runs twice.
        done();
        throw;
    }
    done();
}

void PassMarker::begin() {
    std::lock_guard lock(lock_);
    underWay_ = true;
}

void PassMarker::end() {
    {
        std::lock_guard lock(lock_);
        // The flag is cleared under the lock and the notify follows the unlock. Waiters re-check
        // the predicate under the lock, so a wake-up between the two cannot be missed.
        underWay_ = false;
    }
    ended_.notify_all();
}

bool PassMarker::underWay() const {
    std::lock_guard lock(lock_);
    return underWay_;
}

bool PassMarker::waitEnded(std::chrono::milliseconds timeout) const {
    const QDeadlineTimer deadline(timeout);
    const QCoreApplication* app = QCoreApplication::instance();
    // On the thread that owns QCoreApplication it polls every 10 ms through a local event loop;
    // any other thread, or no application at all, blocks on the condition variable.
    if (app && QThread::currentThread() == app->thread()) {
        // The UI thread keeps the window live while the pass finishes.
        while (underWay()) {
            // The deadline is checked only between polls, so the wait can overrun the timeout by
            // up to one poll.
            if (deadline.hasExpired()) return false;
            QEventLoop pause;
            QTimer::singleShot(kUiPollMs, &pause, &QEventLoop::quit);
            pause.exec();
        }
        return true;
    }
    std::unique_lock lock(lock_);
    // wait_for with a predicate returns that predicate at the end: true when no pass is under way,
    // false on timeout.
    return ended_.wait_for(lock, timeout, [this] { return !underWay_; });
}

}  // namespace velbrin
