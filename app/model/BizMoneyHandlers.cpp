// The balance check (window title, periodic timer, re-login on an expired session) and the notices strip.
#include "api/BizMoney.h"
#include "api/HttpTransport.h"
#include "app/model/TForm3.h"
#include "bidding/KeywordPass.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/RunCounts.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "common/Wait.h"

#include <climits>
#include <stdexcept>
#include <utility>

namespace velbrin {

namespace {

constexpr int kMinuteMs = 60000;

// Counts a call as under way for as long as it lives.
class UnderWay {
  public:
    explicit UnderWay(int& count) : count_(count) { ++count_; }
    ~UnderWay() { --count_; }
    UnderWay(const UnderWay&) = delete;
    UnderWay& operator=(const UnderWay&) = delete;

  private:
    int& count_;
};

}  // namespace

int TForm3::CheckBizMoney() {
    const UnderWay checking(balanceChecks_);
    LoginWait(kLoginWaitSteps);

    const QString text = BizMoneyWaitTime.text();
    numberBoxes_.accepts(BizMoneyWaitTime, Ranges::Minutes, LogChannel::BizMoney);
    bool whole = false;
    const int minutes = text.trimmed().toInt(&whole);
    if (!whole) throw std::runtime_error("'" + text.toStdString() + "' is not a valid integer value");
    // Every check re-arms the periodic one with the current setting. 0 (or less) ends it after this
    // check, and a number of minutes too large for the timer is held at its longest interval.
    const int interval = minutes <= 0                    ? 0
                         : minutes > INT_MAX / kMinuteMs ? INT_MAX / kMinuteMs * kMinuteMs
                                                         : minutes * kMinuteMs;
    GetBizMoneyTimer.setInterval(interval);
    if (interval > 0)
        GetBizMoneyTimer.start();
    else
        GetBizMoneyTimer.stop();

    BizMoneyBalance = 0;
    const QString answer = ApiGet(BizMoneyUrl(), SessionCredentials::instance().authorization());
    if (NeedsRelogin(answer)) {
        BizMoneyReadFailed = true;
        logw(QStringLiteral("************************************* GetBizMoney :: 재로그인 ADLGOIN_MODE[%1]")
                 .arg(SessionCredentials::instance().ADLGOIN_MODE()),
             LogChannel::BizMoney);
        RunCounts::instance().balanceRead(CountedAccount(), std::nullopt);
        Relogin();
        return 0;
    }
    if (DebugMode.load()) logw(answer, LogChannel::Main);
    const BalanceAnswer read = ReadBalanceAnswer(answer);
    // An answer without the account's amount is a failed read, not a balance of 0.
    RunCounts::instance().balanceRead(
        CountedAccount(), read.showInTitle ? std::optional<std::int64_t>(read.balance) : std::nullopt);
    BizMoneyBalance = read.balance;
    if (read.read) {
        NoteBalanceRead(read.balance);
        Caption.setText(BizMoneyTitle(ProductTitle, read.balance));
    } else {
        // The title keeps the last balance read and says this read failed.
        BizMoneyReadFailed = true;
        Caption.setText(BizMoneyFailedTitle(ProductTitle, BizMoneyLastRead.load()));
    }
    BizMoneyLastKnown = BizMoneyBalance.load();
    return read.balance;
}

std::optional<std::int64_t> TForm3::ReadBizMoneyNow() {
    const std::uint64_t before = BizMoneyReads.load();
    CheckBizMoney();
    // A new sign-in inside the check reads the balance too: that is a read of now as well.
    if (BizMoneyReads.load() == before) return std::nullopt;
    return BizMoneyLastRead.load();
}

void TForm3::GetBizMoneyTimerTimer() {
    // A tick inside a sign-in's waits would wait for that sign-in from a nested wait the sign-in cannot
    // end under, and the next tick would nest again: it runs once the sign-in has ended. One inside
    // another check's waits is left out; the timer comes again.
    if (SignInUnderWay()) {
        logw(QStringLiteral("비즈머니 확인 - 로그인 진행중, 로그인 후 확인"), LogChannel::BizMoney);
        balanceTickDeferred_ = true;
        return;
    }
    if (balanceChecks_ > 0) {
        logw(QStringLiteral("비즈머니 확인 진행중 - 이번 타이머는 건너뜀"), LogChannel::BizMoney);
        return;
    }
    CheckBizMoney();
}

void TForm3::QueueDeferredTicks() {
    if (!balanceTickDeferred_ && !bzTickDeferred_) return;
    // Run from the event loop, after the handlers around the sign-in have returned.
    QMetaObject::invokeMethod(
        this, [this] { RunDeferredTicks(); }, Qt::QueuedConnection);
}

void TForm3::RunDeferredTicks() {
    if (SignInUnderWay() || favoritesWorkOnUi_) return;  // queued again when that work ends
    if (std::exchange(balanceTickDeferred_, false)) RunHandler([this] { GetBizMoneyTimerTimer(); });
    if (std::exchange(bzTickDeferred_, false)) RunHandler([this] { BzExeTimerTimer(); });
}

void TForm3::Button42Click() {
    CheckBizMoney();
}

void TForm3::FetchNotices() {
    const QString answer = PlainGet(CurrentEndpoints().VendorNewsUrl);
    if (DebugMode.load()) logw(answer, LogChannel::Main);
    try {
        ShowNotices(answer);
    } catch (const std::exception& e) {
        logw(QStringLiteral("news 정보: %1  E.Message:%2")
                 .arg(QStringLiteral("Exception"), QString::fromUtf8(e.what())),
             LogChannel::Main);
    }
}

void TForm3::ShowNotices(const QString& answer) {
    const auto notices = ParseNotices(answer);
    if (!notices) {
        logw(QStringLiteral("Invalid JSON array.. news get"), LogChannel::Main);
        return;
    }
    for (const QString& text : *notices) {
        logw(text, LogChannel::Main);
        NewsPanel.setText(QStringLiteral("*********[알림] [") + text + QLatin1Char(']'));
    }
}

}  // namespace velbrin
