/*
 * Keeps a loop's status line in step with calls from the loop's thread and the button handlers.
 * Each setter changes its flags under the mutex and then rebuilds the whole text in show, so the
 * line always follows the latest flags. WaitsShownOn turns the calling thread's waits into waiting
 * and running calls.
 */
#include "app/model/LoopStateLine.h"

#include "common/Wait.h"

namespace velbrin {

LoopStateLine::LoopStateLine(Control& line, QString stopNote) : line_(line), stopNote_(std::move(stopNote)) {}

QString LoopStateLine::StoppedText() {
    return QStringLiteral("상태: 중지됨");
}

QString LoopStateLine::RunningText() {
    return QStringLiteral("상태: 입찰중");
}

QString LoopStateLine::NothingToBidText() {
    return QStringLiteral("상태: 입찰 안 함 - 계정/그룹 선택 없음");
}

void LoopStateLine::setNothingToBid(std::function<bool()> nothingToBid) {
    std::lock_guard guard(lock_);
    nothingToBid_ = std::move(nothingToBid);
}

// A new run drops any held note and any wait end left from before.
void LoopStateLine::running() {
    std::lock_guard guard(lock_);
    running_ = true;
    heldNote_.clear();
    until_ = QDateTime();
    show();
}

void LoopStateLine::waiting(const QDateTime& until) {
    std::lock_guard guard(lock_);
    running_ = true;
    until_ = until;
    show();
}

// The stopping flag is cleared only by stopped(). Running and waiting leave it set, so a wait
// during a stop shows its end time.
void LoopStateLine::stopRequested() {
    std::lock_guard guard(lock_);
    if (!running_) return;  // nothing runs that could stop
    stopping_ = true;
    show();
}

void LoopStateLine::stopped() {
    std::lock_guard guard(lock_);
    running_ = false;
    stopping_ = false;
    until_ = QDateTime();
    heldNote_.clear();
    show();
}

void LoopStateLine::held(const QString& note) {
    std::lock_guard guard(lock_);
    if (running_) return;  // it runs again already
    heldNote_ = note;
    show();
}

// This runs with lock_ held, so nothingToBid_ runs under the lock. The order decides which text
// wins: stopped, nothing to bid (not while stopping), stop requested, waiting, then running. For
// example, a running loop with a stop requested and a wait until 09:15:00 shows "상태: 중지 요청됨 -
// <stopNote> (대기 09:15:00 까지)".
void LoopStateLine::show() {
    QString text;
    const QString until = until_.isNull() ? QString() : until_.toString(QStringLiteral("HH:mm:ss"));
    if (!running_)
        text = heldNote_.isEmpty() ? StoppedText() : QStringLiteral("상태: ") + heldNote_;
    else if (!stopping_ && nothingToBid_ && nothingToBid_())
        text = NothingToBidText();
    else if (stopping_)
        text = QStringLiteral("상태: 중지 요청됨 - ") + stopNote_ +
               (until.isEmpty() ? QString() : QStringLiteral(" (대기 %1 까지)").arg(until));
    else if (!until.isEmpty())
        text = QStringLiteral("상태: 대기중 - %1 까지").arg(until);
    else
        text = RunningText();
    line_.setText(text);
}

}  // namespace velbrin

namespace velbrin {

WaitsShownOn::WaitsShownOn(LoopStateLine& line) {
    // The lambda keeps a reference to the line, so the line has to outlive this object. A null
    // time marks the end of a wait.
    SetThreadWaitObserver([&line](const QDateTime& until) {
        if (until.isNull())
            line.running();
        else
            line.waiting(until);
    });
}

WaitsShownOn::~WaitsShownOn() {
    SetThreadWaitObserver({});
}

}  // namespace velbrin
