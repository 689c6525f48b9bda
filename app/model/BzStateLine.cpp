// The BZ state line of the favorites page: what BZ does now and when it next looks at the balance, read
// from the choice, the timer and the cycle (the scheduler itself is in BzHandlers.cpp).
#include "app/model/TForm3.h"
#include "common/Clock.h"
#include "favorites/BzRules.h"

namespace velbrin {

QString TForm3::BzStateText() {
    const QDateTime now = CurrentClock().now();
    const auto hhmm = [](const QDateTime& at) { return at.toString(QStringLiteral("HH:mm")); };
    if (bzCycleRunning_) {
        if (bzOffUntil_.isValid() && bzOffUntil_ > now)
            return QStringLiteral("BZ 상태: 키워드 OFF - %1 까지").arg(hhmm(bzOffUntil_));
        return QStringLiteral("BZ 상태: 작업중 - 비즈머니 확인 / 키워드 OFF·ON");
    }
    if (BzExeTimer.isActive()) {
        // The timer counts from its start: seen starting (or with a new interval), it is armed now.
        if (!bzArmedAt_.isValid() || bzArmedInterval_ != BzExeTimer.interval()) {
            bzArmedAt_ = now;
            bzArmedInterval_ = BzExeTimer.interval();
        }
        const qint64 interval = std::max(1, BzExeTimer.interval());
        const qint64 elapsed = std::max<qint64>(0, bzArmedAt_.msecsTo(now));
        const QDateTime next = bzArmedAt_.addMSecs((elapsed / interval + 1) * interval);
        QString hours;
        try {
            if (!InBzHours(BzNumber(BZTimeStart.text()), BzNumber(BZTimeEnd.text()), now.time().hour()))
                hours = QStringLiteral(" (지금은 BZ실행시간 밖)");
        } catch (const std::exception&) {
            hours = QStringLiteral(" (BZ실행시간 값 오류)");
        }
        return QStringLiteral("BZ 상태: 켜짐 - 다음 확인 %1%2").arg(hhmm(next), hours);
    }
    bzArmedAt_ = QDateTime();
    if (BZExe.checked()) return QStringLiteral("BZ 상태: 선택됨 - 예약된 확인 없음 (BZ실행시간 밖)");
    return QStringLiteral("BZ 상태: 꺼짐");
}

void TForm3::ShowBzState() {
    BzState.setText(BzStateText());
}

}  // namespace velbrin
