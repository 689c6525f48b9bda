#include "bidding/BasicLoop.h"

#include "bidding/KeywordPass.h"
#include "common/Alerts.h"
#include "common/Log.h"
#include "common/RunCounts.h"
#include "common/SharedState.h"
#include "common/Text.h"
#include "common/Wait.h"

#include <algorithm>
#include <stdexcept>

namespace velbrin {

namespace {

const QString kWaitName = QStringLiteral("BasicBid");

void LogBasic(const QString& text) {
    logw(text, LogChannel::Basic);
}

const LoopChecks kBasicChecks{LogChannel::Basic, kWaitName, QStringLiteral("베이직 Exception message: ")};

}  // namespace

int SettingNumber(const QString& text) {
    const QString number = NumberChars(text);
    bool ok = false;
    const int value = number.toInt(&ok);
    if (!ok) throw std::runtime_error("'" + number.toStdString() + "' is not a valid integer value");
    return value;
}

bool InBiddingWindow(const BasicLoopSettings& settings, int hour) {
    const int start = SettingNumber(settings.runStartTime);
    const int end = SettingNumber(settings.runEndTime);
    return start <= hour && hour <= end;
}

BasicCycle CheckHoursAndFloor(const BasicLoopSettings& settings, const std::function<QTime()>& currentTime,
                              const LoopChecks& loop) {
    const auto failed = [&loop](const std::exception& e) {
        logw(loop.failurePrefix + QString::fromUtf8(e.what()), loop.logMode);
    };
    // Each check stands alone: a mistyped hour must not switch off the balance floor, nor the reverse.
    try {
        if (settings.runTimeChecked && !InBiddingWindow(settings, currentTime().hour())) {
            logw(QStringLiteral(
                     "입찰시간확인! 10초 대기 - 홈-탭 서비스신청 -> 환경설정 -> 입찰시간설정   확인 하세요."),
                 loop.logMode);
            PumpedWait(loop.waitName, kOutsideHoursWaitMs);
            return BasicCycle::OutsideHours;
        }
    } catch (const std::exception& e) {
        failed(e);
    }
    try {
        const int floor = SettingNumber(settings.bizMoneyFloor);
        // The last balance actually read: a failed read (0 in BizMoneyBalance) says nothing about it,
        // and before any read there is nothing to judge.
        const std::optional<std::int64_t> read = BalanceForDecisions();
        if (!read) return BasicCycle::Bid;
        const std::int64_t balance = *read;
        AlertWhile(AlertKind::BalanceFloor, floor > balance,
                   QStringLiteral("비즈머니 [%1] 가 하한 [%2] 보다 적어 입찰하지 않고 대기합니다")
                       .arg(QString::number(balance), QString::number(floor)));
        if (floor > balance) {
            logw(
                QStringLiteral("비즈머니 확인 하세요! 30초 대기  - 홈-탭 서비스신청 -> 환경설정 -> 비즈머니"),
                loop.logMode);
            PumpedWait(loop.waitName, kBelowFloorWaitMs);
            return BasicCycle::BelowFloor;
        }
    } catch (const std::exception& e) {
        failed(e);
    }
    return BasicCycle::Bid;
}

BasicCycle BasicBidCycle(KeywordGrid& table, const BasicLoopEnv& env) {
    LoginWait(kLoginWaitSteps);
    const BasicLoopSettings settings = env.settings();

    const BasicCycle check = CheckHoursAndFloor(settings, env.currentTime, kBasicChecks);
    if (check != BasicCycle::Bid) return check;

    LogBasic(QStringLiteral(">>>>>>>>>>>>>>>>> 베이직 데이터 처리 시작"));
    env.showRunning(true);
    env.reload();
    KeywordPass(table, LogChannel::Basic);

    LogBasic(QStringLiteral("베이직--------------------------- [%1]초 대기 ").arg(settings.waitSeconds));
    bool whole = false;
    const int seconds = settings.waitSeconds.trimmed().toInt(&whole);
    RunCounts::instance().loopWait(CountedAccount(), QStringLiteral("BasicLoop"),
                                   whole ? std::max(seconds, 0) : 0);
    // A text that is no whole number (or a negative one) waits nothing; the product cannot overflow.
    if (whole && seconds > 0) PumpedWait(kWaitName, static_cast<std::int64_t>(seconds) * 1000);
    LogBasic(QStringLiteral(">>>>>>>>>>>>>>>>>> 베이직 데이터 완료 "));
    return BasicCycle::Bid;
}

void BasicBid(KeywordGrid& table, const BasicLoopEnv& env) {
    const auto done = [&env] {
        LogBasic(QStringLiteral("^^^^^^^^^^^^^^^^^^ 베이직 데이터 스레드 완료 Done "));
        env.showRunning(false);
    };
    // Stop is offered for as long as the thread runs, also while it waits outside the bidding hours
    // or under the balance floor.
    env.showRunning(true);
    try {
        while (!env.stopRequested()) BasicBidCycle(table, env);
    } catch (...) {
        done();
        throw;
    }
    done();
}

}  // namespace velbrin
