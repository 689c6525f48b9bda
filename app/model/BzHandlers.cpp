// The biz-money scheduler (BZ) of the favorites page: at each tick inside its hours it measures how much
// was spent since the last tick and, past a threshold, pauses the favorite keywords for a while, switches
// exactly those on again, waits until one of them shows in the ad results and restarts the favorites loop.
#include "app/model/FormHost.h"
#include "app/model/TForm3.h"
#include "bidding/LogFormat.h"
#include "bidding/RankCheck.h"
#include "common/Alerts.h"
#include "common/Clock.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "common/Wait.h"
#include "favorites/BzRules.h"
#include "favorites/FavoriteTables.h"
#include "favorites/KeywordOnOff.h"
#include "favorites/LabelRecords.h"
#include "favorites/OffJournal.h"

#include <exception>
#include <functional>
#include <utility>

namespace velbrin {

namespace {

constexpr int kPassEndLookMs = 100;

QString N(std::int64_t value) {
    return QString::number(value);
}

QString FailureOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Sets a flag for as long as it lives.
class FlagScope {
  public:
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
};

// A setting read while the cycle runs: the user may change it during a wait; what is no number now
// falls back to the value checked before the keywords went off.
std::int64_t Current(const Control& box, std::int64_t checked) {
    try {
        return BzNumber(box.text());
    } catch (const std::exception&) {
        return checked;
    }
}

}  // namespace

bool TForm3::BzBoxesAccepted() {
    const struct {
        const Control* box;
        NumberRange range;
    } boxes[] = {
        {&BZTimeStart, Ranges::Hour},
        {&BZTimeEnd, Ranges::Hour},
        {&BzTime, Ranges::Minutes},
        {&BZMaxWaitCnt, Ranges::Count},
        {&BzRankCheckWaitTime, Ranges::Seconds},
        {&BeforeBizMoneyText, Ranges::Won},
        {&BZMoneySet1, Ranges::Spend},
        {&BZMoneySet2, Ranges::Spend},
        {&OffWaitTime1, Ranges::Seconds},
        {&OffWaitTime2, Ranges::Seconds},
        {&BizMoneyCheckVal, Ranges::Won},
        {&BizMoneyWaitTime, Ranges::Minutes},  // the cycle's balance checks read it
    };
    bool good = true;
    for (const auto& b : boxes) good = numberBoxes_.accepts(*b.box, b.range, LogChannel::Bz) && good;
    return good;
}

bool TForm3::FavoritesLoopRunning() const {
    return LabelLoop.tag() > 0 && !LabelLoop.stopRequested();
}

void TForm3::BzReloadFavorites() {
    if (!ReloadFavorites(Favorites(), LogChannel::Favorites)) {
        logw(QStringLiteral("BZ 즐겨찾기 다시 로딩 안됨 - 다른 로딩이 진행중"), LogChannel::Bz);
        return;
    }
    NoteFavoriteOptionsInForce();
}

void TForm3::BZExeClick() {
    logw(QStringLiteral("BZExeClick function Start"), LogChannel::Bz);
    BzBoxesAccepted();
    try {
        if (!FavoritesLoopRunning()) {
            logw(QStringLiteral("즐겨찾기키워드 입찰실행후 선택 하세요."), LogChannel::Bz);
            BZNotExe.setChecked(true);
            ShowBzState();
            host().ShowMessage(
                QStringLiteral("BZ 를 켤 수 없습니다 - 즐겨찾기 입찰이 실행중이 아닙니다.\n"
                               "먼저 '입찰실행' 으로 즐겨찾기 입찰을 시작한 후 'BZ 실행' 을 선택하세요."));
        } else if (!InBzHours(BzNumber(BZTimeStart.text()), BzNumber(BZTimeEnd.text()),
                              CurrentTime().hour())) {
            logw(QStringLiteral("BZ 실행 시간 선택 하세요"), LogChannel::Bz);
            logw(QStringLiteral("BZ 실행 선택됨 - 실행 시간이 아니어서 예약된 BZ 없음"), LogChannel::Bz);
            ShowBzState();
            host().ShowMessage(
                QStringLiteral("BZ 실행 시간이 아닙니다 - BZ실행시간 %1시부터 %2시 전까지, 지금 %3시.\n"
                               "'BZ 실행' 은 선택된 채로 있지만 예약된 확인은 없습니다.")
                    .arg(BZTimeStart.text().trimmed(), BZTimeEnd.text().trimmed(),
                         QString::number(CurrentTime().hour())));
        } else {
            logw(QStringLiteral("BZ 시간선택 OK"), LogChannel::Bz);
            // A read that failed leaves the last balance read as the one to compare with.
            bzPreviousBalance_ = ReadBizMoneyNow().value_or(BalanceForDecisions().value_or(0));
            BeforeBizMoneyText.setText(N(bzPreviousBalance_));
            logw(Fmt(u"interval[%d]  biz[%d]", {N(BzExeTimer.interval()), N(BizMoneyBalance.load())}),
                 LogChannel::Bz);
            logw(Fmt(u"BZ_Before_BizMoney :: %d", {N(bzPreviousBalance_)}), LogChannel::Bz);
            const int interval = BzTimerInterval(BzNumber(BzTime.text()));
            if (interval > 0) {
                BzExeTimer.setInterval(interval);
                BzExeTimer.start();
                logw(QStringLiteral("BZ Timer Call ... !!!!!!!"), LogChannel::Bz);
            } else {
                BzExeTimer.stop();
                logw(QStringLiteral("BZ 비즈머니확인시간이 0 이하 - 예약된 BZ 없음"), LogChannel::Bz);
            }
        }
    } catch (...) {
        logw(QStringLiteral("BZExeClick done ............."), LogChannel::Bz);
        throw;
    }
    logw(QStringLiteral("BZExeClick done ............."), LogChannel::Bz);
}

void TForm3::BzExeTimerTimer() {
    // A tick that falls due while a cycle waits (BZ switched on again meanwhile) must not start another.
    if (bzCycleRunning_) {
        logw(QStringLiteral("BZ 작업 진행중 - 이번 타이머는 건너뜀"), LogChannel::Bz);
        return;
    }
    // Inside a sign-in's waits the cycle's balance check would hold the sign-in up: the tick runs once
    // the sign-in has ended.
    if (SignInUnderWay()) {
        logw(QStringLiteral("BZ 로그인 진행중 - 로그인 후 실행"), LogChannel::Bz);
        bzTickDeferred_ = true;
        return;
    }
    // A reload or save of the favorites on this thread lets events in while a pass may wait for it: a
    // cycle started there would wait for that pass, and the pass for the reload below the cycle.
    if (favoritesWorkOnUi_) {
        logw(QStringLiteral("BZ 즐겨찾기 불러오기/저장 진행중 - 끝난 후 실행"), LogChannel::Bz);
        bzTickDeferred_ = true;
        return;
    }
    // Keywords a cycle could not switch on again come first, whatever the hour and the boxes say.
    ResumeBzJournal(QStringLiteral("BZ 꺼진 채 남은 키워드 다시 ON [%d]개"));
    // A box mistyped while BZ runs would end the tick with an error after the timer was stopped, and BZ
    // would stay off: the tick waits for the box to be mended instead, with the timer running.
    if (!BzBoxesAccepted()) {
        logw(QStringLiteral("BZ 설정값 오류 - 이번 타이머는 건너뜀"), LogChannel::Bz);
        return;
    }
    const FlagScope running(bzCycleRunning_);
    BzCycle();
}

void TForm3::BzCycle() {
    logw(QStringLiteral("BZ Timer Function Start ****************************"), LogChannel::Bz);
    try {
        BzCycleSteps();
    } catch (...) {
        logw(QStringLiteral("BZ Timer BzExeTimer 완료 ****************************"), LogChannel::Main);
        throw;
    }
    logw(QStringLiteral("BZ Timer BzExeTimer 완료 ****************************"), LogChannel::Main);
}

void TForm3::BzCycleSteps() {
    const int hour = CurrentTime().hour();
    if (!InBzHours(BzNumber(BZTimeStart.text()), BzNumber(BZTimeEnd.text()), hour)) {
        logw(QStringLiteral("BZ 실행 시간이 아닙니다."), LogChannel::Bz);
        return;
    }
    logw(QStringLiteral("BZ Time Loop 조건에 만족"), LogChannel::Bz);
    BzExeTimer.stop();
    // The balance held may be the 0 of a read that failed: BZ is switched off for a low balance only
    // on a balance read in this tick.
    const std::int64_t floor = BzNumber(BizMoneyCheckVal.text());
    bool lowBalance = false;
    if (floor > BizMoneyBalance.load()) {
        const std::optional<std::int64_t> read = ReadBizMoneyNow();
        lowBalance = read && floor > *read;
        if (!read) logw(QStringLiteral("BZ 비즈머니 확인 실패 - 잔액 부족 판단하지 않음"), LogChannel::Bz);
    }
    if (lowBalance) {
        logw(QStringLiteral("BZ 잔액이 부족 합니다."), LogChannel::Bz);
        BZNotExe.setChecked(true);
        ResumeBzJournal(QStringLiteral("BZ 중지 - 꺼진 채 남은 키워드 다시 ON [%d]개"));
        return;
    }
    if (!BZExe.checked()) {
        logw(QStringLiteral("BZ 실행하지 않음 선택!"), LogChannel::Bz);
        BzClosing(false);
        return;
    }

    // The measure. A fetch that could not read the balance or had to sign in again gives 0: it says
    // nothing about spending, so the previous balance stays for the next tick.
    const std::optional<std::int64_t> fetched = ReadBizMoneyNow();
    logw(Fmt(u"현재 비즈머니 : %d   이전 비즈머니 : %d", {N(BizMoneyBalance.load()), N(bzPreviousBalance_)}),
         LogChannel::Bz);
    if (!fetched) {
        logw(QStringLiteral("BZ 비즈머니 확인 불가 - 비교하지 않고 이전 비즈머니 유지"), LogChannel::Bz);
        BzClosing(true);
        return;
    }
    const std::int64_t measured = *fetched;
    bzPreviousBalance_ = BzNumber(BeforeBizMoneyText.text());
    const std::int64_t spent = bzPreviousBalance_ - measured;
    logw(Fmt(u"BZ 비교 차액 금액 : %d", {N(spent)}), LogChannel::Bz);
    if (spent < BzNumber(BZMoneySet1.text())) {
        logw(QStringLiteral("BZ 1번,2번 값을 만족 하지 않음!"), LogChannel::Bz);
        BzClosing(false, measured);
        return;
    }
    BzOffOnCycle(spent);
    BzClosing(false, measured);
}

void TForm3::BzClosing(bool keepPrevious, std::optional<std::int64_t> measured) {
    // A closing fetch that fails falls back on the balance this tick measured: keeping the older one
    // would count this tick's spending again at the next.
    if (!keepPrevious && measured) bzPreviousBalance_ = *measured;
    // After a close nothing new is sent (a failed fetch could even sign in again).
    if (!ShutdownRequested()) {
        try {
            const std::optional<std::int64_t> fetched = ReadBizMoneyNow();
            if (!keepPrevious && fetched) bzPreviousBalance_ = *fetched;
            logw(Fmt(u"interval[%d]  biz[%d]", {N(BzExeTimer.interval()), N(BizMoneyBalance.load())}),
                 LogChannel::Bz);
            logw(Fmt(u"BZ_Before_BizMoney :: %d", {N(bzPreviousBalance_)}), LogChannel::Bz);
        } catch (const std::exception&) {
            // The closing fetch is best effort: the next tick fetches again.
        }
    }
    BeforeBizMoneyText.setText(N(bzPreviousBalance_));
    if (ShutdownRequested()) {
        // The window closes: its close stopped the timer, and nothing starts it again.
        logw(QStringLiteral("BZ Timer 실행 종료 ******* Time End ..."), LogChannel::Bz);
    } else if (BZNotExe.checked()) {
        BzExeTimer.stop();
        logw(QStringLiteral("BZ Timer 실행 종료 ******* Time End ..."), LogChannel::Bz);
        // No tick comes any more to retry what this cycle could not switch on.
        ResumeBzJournal(QStringLiteral("BZ 중지 - 꺼진 채 남은 키워드 다시 ON [%d]개"));
    } else if (BzExeTimer.interval() > 0) {
        BzExeTimer.start();
        logw(QStringLiteral("BZ Timer 다시실행 하기 ..."), LogChannel::Bz);
    } else {
        logw(QStringLiteral("BZ 비즈머니확인시간이 0 이하 - 예약된 BZ 없음"), LogChannel::Bz);
    }
    logw(QStringLiteral("BZ 모든 작업 완료..."), LogChannel::Bz);
}

void TForm3::BzOffOnCycle(std::int64_t spent) {
    // Every number the cycle needs once keywords are off is checked before any is switched off.
    const BzCycleNumbers numbers =
        ReadBzCycleNumbers({BZMoneySet2.text(), OffWaitTime1.text(), OffWaitTime2.text(), BZMaxWaitCnt.text(),
                            BzRankCheckWaitTime.text()});

    logw(QStringLiteral("BZ --- 타이머 중지 및 BZ 선택 중지로 변경함."), LogChannel::Bz);
    // The loop starts again at the end only when it ran now (or the user starts it meanwhile).
    bzRestartLoop_ = FavoritesLoopRunning();
    try {
        StopLabelLoop();
    } catch (const std::exception&) {
        // A failed stop request changes nothing below: the cycle waits for the pass either way.
    }
    logw(QStringLiteral("BZ Call 즐겨찾기키워드 모두 입찰 종료"), LogChannel::Main);
    // No keyword or table changes while the favorites pass under way still bids.
    while ((!LabelLoop.stopped() || FavoritesPassUnderWay()) && !ShutdownRequested())
        PumpedWait(QStringLiteral("BZ_PASS_END"), kPassEndLookMs);
    if (bzRestartLoop_) LabelLoopStateLine.held(BzHoldsLoopNote);
    // A window closing meanwhile: nothing is switched off, so nothing is left to switch on.
    if (ShutdownRequested()) {
        logw(QStringLiteral("BZ 프로그램 종료중 - 키워드 OFF 하지 않음"), LogChannel::Bz);
        return;
    }

    // From the first keyword switched off on, an error is logged and the cycle goes on, so that the
    // keywords always come back on and the loop always starts again.
    const auto attempt = [](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            logw(QStringLiteral("BZ 처리 오류: ") + FailureOf(std::current_exception()), LogChannel::Bz);
        }
    };

    // OFF: the keywords of the ticked slots, except those the user had paused; the ids switched are kept
    // so that exactly these go on again, whatever happens in between.
    struct SlotRecord {
        QString caption;
        std::vector<SwitchRow> rows;
    };
    std::vector<SlotRecord> switchedOff;
    struct Probe {
        int slot = -1;
        QString keywordId;
    } probe;
    OffJournal journal = BzJournal();
    const QString customerId = SessionCredentials::instance().CustomerId();
    attempt([&] {
        for (int slot = 0; slot < FavoriteSlots; ++slot) {
            Control* box = FavoriteCheckBox(slot);
            if (!box) continue;
            const QString caption = NxPageControl2.items().value(slot);
            if (!box->checked()) {
                logw(Fmt(u"BZ 즐겨찾기 불가 :: %s", {caption}), LogChannel::Bz);
                continue;
            }
            logw(Fmt(u"BZ 즐겨찾기 가능 :: %s", {caption}), LogChannel::Bz);
            // The user's own pauses as the ad centre holds them now: the table's status may be hours old,
            // and a keyword the user paused reads another reason while its group or campaign is off.
            const std::optional<QHash<QString, bool>> locks =
                LabelKeywordLocks(LabelIdAtIndex(slot, LogChannel::Bz));
            if (!locks) {
                logw(Fmt(u"BZ 즐겨찾기 키워드 상태 조회 실패 - OFF 하지 않음 :: %s", {caption}),
                     LogChannel::Bz);
                continue;
            }
            std::vector<SwitchRow> rows;
            // Only keywords the label holds now and that are on: one that left the label since the
            // reload is not the slot's any more.
            for (const QStringList& row : FavoriteGrid(slot)->rows()) {
                const QString id = row.value(KeywordGrid::KeywordId);
                if (!locks->contains(id)) {
                    logw(
                        Fmt(u"BZ [%s] 라벨에 없는 키워드 - OFF 하지 않음", {row.value(KeywordGrid::Keyword)}),
                        LogChannel::Bz);
                    continue;
                }
                if (locks->value(id) || id.trimmed().isEmpty()) {
                    logw(Fmt(u"BZ [%s] 사용자 일시중지 키워드 - OFF 하지 않음",
                             {row.value(KeywordGrid::Keyword)}),
                         LogChannel::Bz);
                    continue;
                }
                rows.push_back(SwitchRowOf(row));
            }
            // Written down before any request goes out: a kill after it still finds them.
            journal.add(rows, customerId, LogChannel::Bz);
            const SwitchOutcome off = SwitchKeywords(rows, QStringLiteral("OFF"), LogChannel::Bz);
            journal.remove(off.unsent, LogChannel::Bz);
            journal.remove(off.gone, LogChannel::Bz);
            journal.noteOff(off.editTm, LogChannel::Bz);  // what tells the program's OFF from another's
            if (probe.slot < 0 && !off.switched.empty()) probe = {slot, off.switched.front().keywordId};
            // A keyword whose request went out may be off even without an answer: it goes on again too.
            SlotRecord record{caption, off.switched};
            record.rows.insert(record.rows.end(), off.failed.begin(), off.failed.end());
            switchedOff.push_back(std::move(record));
        }
    });

    const std::int64_t offSeconds = BzOffSeconds(spent, numbers);
    logw(QStringLiteral("BZ 즐겨잧기 키워드 다시 로딩 하기! 모든 키워드 off 한 이후에 로딩하기"),
         LogChannel::Bz);
    attempt([this] { BzReloadFavorites(); });
    logw(Fmt(u"BZ 대기시간 [%d] ", {N(offSeconds)}), LogChannel::Bz);
    logw(QStringLiteral(
             "BZ 대기 시간 만큼 대기한후 즐겨찾기키워드 하나를 현재 노출중인지 확인 하기 funciton 루틴 가기"),
         LogChannel::Bz);
    logw(QStringLiteral("BZ 비즈머니 차액초과 대기:: Start wait time=>") + N(offSeconds), LogChannel::Bz);
    bzOffUntil_ = CurrentClock().now().addMSecs(BzWaitMs(offSeconds));
    ShowBzState();
    PumpedWait(QStringLiteral("23TRA_BZ"), BzWaitMs(offSeconds));
    bzOffUntil_ = QDateTime();
    // A close during the off-time: its own journal resume switches the keywords on within its bound;
    // nothing more goes out after the window is gone.
    if (ShutdownRequested()) {
        logw(QStringLiteral("BZ 프로그램 종료중 - 꺼진 키워드는 종료 처리에서 다시 ON"), LogChannel::Bz);
        return;
    }
    logw(QStringLiteral(" BZ 비즈머니 차액초과 대기:: 시간종료!"), LogChannel::Bz);
    logw(QStringLiteral("현재 첫번째 즐켜찾기 키워드의 처음 키워드 찾아서 노출이 되고 있는지 확인 한다"),
         LogChannel::Bz);
    logw(QStringLiteral("노출 확인 대기 시간은 순위 확인 시간(초) 로 한다."), LogChannel::Bz);
    logw(QStringLiteral("노출 확인 대기 최대 루프 회수는 최대 대기 회수로 한다."), LogChannel::Bz);
    const std::int64_t probeCount = Current(BZMaxWaitCnt, numbers.maxWaitCount);

    // ON: exactly the keywords switched off above.
    for (const SlotRecord& record : switchedOff) {
        logw(Fmt(u"BZ 즐겨찾기 가능  키워드 모두 ON  :: %s", {record.caption}), LogChannel::Bz);
        attempt([&] { BzSwitchOn(record.rows); });
    }

    logw(QStringLiteral("BZ 즐겨찾기 키워드 다시 로딩 하기 키워드 모두 ON 한 이후에 로딩하기!"),
         LogChannel::Main);
    attempt([this] { BzReloadFavorites(); });
    logw(Fmt(u"BZ 대기시간 %s  키워드ON이후 네이버에 노출 되었는지 확인 하기 위한 대기 시간!",
             {BzRankCheckWaitTime.text()}),
         LogChannel::Bz);
    PumpedWait(QStringLiteral("567TRA_BZ"), BzWaitMs(Current(BzRankCheckWaitTime, numbers.rankCheckWait)));
    attempt([&] { BzProbe(probe.slot, probe.keywordId, probeCount, numbers.rankCheckWait); });

    logw(Fmt(u" *** BZ 주요키워드 입찰 다시 시작전 대기설정! 대기시간 [%s]초 ", {BzRankCheckWaitTime.text()}),
         LogChannel::Bz);
    PumpedWait(QStringLiteral("5887TRA_BZ"), BzWaitMs(Current(BzRankCheckWaitTime, numbers.rankCheckWait)));
    // A window that is closing starts nothing new, and a loop the user had stopped stays stopped.
    if (ShutdownRequested()) return;
    if (bzRestartLoop_)
        StartLabelLoop();
    else
        logw(QStringLiteral("BZ 즐겨찾기 입찰이 중지된 상태 - 다시 시작하지 않음"), LogChannel::Bz);
}

void TForm3::BzSwitchOn(const std::vector<SwitchRow>& switchedOff) {
    OffJournal journal = BzJournal();
    // Read afresh: a keyword another hand paused meanwhile stays off, one gone or already on is done.
    OursToSwitchOn ours = ChooseOursToSwitchOn(journal, switchedOff, LogChannel::Bz);
    SwitchOutcome on = SwitchKeywords(ours.rows, QStringLiteral("ON"), LogChannel::Bz);
    journal.remove(on.switched, LogChannel::Bz);
    journal.remove(on.gone, LogChannel::Bz);
    if (!on.failed.empty() || !ours.unread.empty()) {
        // Refused for an expired session most likely: the balance check detects that and signs in again.
        try {
            CheckBizMoney();
        } catch (const std::exception& e) {
            logw(QStringLiteral("BZ 처리 오류: ") + QString::fromUtf8(e.what()), LogChannel::Bz);
        }
        std::vector<SwitchRow> again = on.failed;
        again.insert(again.end(), ours.unread.begin(), ours.unread.end());
        ours = ChooseOursToSwitchOn(journal, again, LogChannel::Bz);
        on = SwitchKeywords(ours.rows, QStringLiteral("ON"), LogChannel::Bz);
        journal.remove(on.switched, LogChannel::Bz);
        journal.remove(on.gone, LogChannel::Bz);
    }
    const auto left = static_cast<std::int64_t>(on.failed.size() + ours.unread.size());
    // Resolved only once nothing of the account is off any more: another slot's keywords may still be.
    if (left > 0)
        RaiseAlert(
            AlertKind::BzLeftOff,
            Fmt(u"BZ 가 끈 키워드 [%d]개를 다시 ON 하지 못했습니다 - 다음 BZ 타이머에 다시 ON", {N(left)}));
    else if (journal.keywordIds(LogChannel::Bz).isEmpty())
        ResolveAlert(AlertKind::BzLeftOff);
    if (left == 0) return;
    // They stay in the journal: the next tick, BZ's stop, the next sign-in or the close tries again.
    logw(Fmt(u"BZ 키워드 ON 실패 [%d]개 - 다음 BZ 타이머에 다시 ON", {N(left)}), LogChannel::Bz);
}

OffJournal TForm3::BzJournal() const {
    return OffJournal(DataFolder(), SessionCredentials::instance().login_id());
}

int TForm3::ResumeBzJournal(const QString& line, QDeadlineTimer deadline) {
    OffJournal journal = BzJournal();
    const int remaining = ResumeJournal(journal, LogChannel::Bz, deadline, line).remaining;
    if (remaining > 0)
        RaiseAlert(AlertKind::BzLeftOff, Fmt(u"BZ 가 끈 키워드 [%d]개가 아직 OFF 입니다", {N(remaining)}));
    else if (journal.keywordIds(LogChannel::Bz).isEmpty())
        ResolveAlert(AlertKind::BzLeftOff);
    return remaining;
}

void TForm3::BZNotExeClick() {
    // A cycle under way switches its keywords on itself; after it, no tick would retry what is left.
    if (bzCycleRunning_ || !BZNotExe.checked()) return;
    ResumeBzJournal(QStringLiteral("BZ 중지 - 꺼진 채 남은 키워드 다시 ON [%d]개"));
}

// Looks for the probe keyword, by its id, in its slot's table as the last reload left it.
void TForm3::BzProbe(int slot, const QString& keywordId, std::int64_t count, std::int64_t checkedWait) {
    KeywordGrid* table = FavoriteGrid(slot);
    if (!table) {
        logw(QStringLiteral("BZ 키워드 정보 없음"), LogChannel::Bz);
        return;
    }
    for (std::int64_t k = 1; k <= count && !ShutdownRequested(); ++k) {
        const std::int64_t wait = Current(BzRankCheckWaitTime, checkedWait);
        logw(Fmt(u"BZ 대기시간 %d 루프회수 %d", {N(wait), N(k)}), LogChannel::Bz);
        int row = -1;
        {
            const auto held = table->hold();
            for (int r = 0; r < table->rowCount() && row < 0; ++r)
                if (table->cell(KeywordGrid::KeywordId, r) == keywordId) row = r;
        }
        if (row < 0) {
            logw(QStringLiteral("BZ 키워드 정보 없음"), LogChannel::Bz);
            return;
        }
        const int position = CheckRank(*table, row, LogChannel::Bz);
        const std::initializer_list<QString> line = {table->cell(KeywordGrid::Keyword, row), N(position),
                                                     table->cell(KeywordGrid::LinkUrl, row)};
        logw(Fmt(u"BZ [%s]순위정보 [%d]  URL[%s]", line), LogChannel::Bz);
        if (position > 0) {
            logw(Fmt(u"BZ [%s]순위정보 찾음[%d]  URL[%s]", line), LogChannel::Bz);
            return;
        }
        PumpedWait(QStringLiteral("563TRA_BZ"), BzWaitMs(wait));
    }
}

}  // namespace velbrin
