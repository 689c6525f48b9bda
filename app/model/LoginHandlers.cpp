// Signing an account in: the account choice, the browser sign-in on both login paths, sign-out,
// the re-login, and the loads and session timers that follow a sign-in.
#include "api/HttpTransport.h"
#include "api/RequestBudget.h"
#include "app/model/FormHost.h"
#include "app/model/LoginScripts.h"
#include "app/model/Selections.h"
#include "app/model/TForm3.h"
#include "bidding/OptionFilePath.h"
#include "common/Alerts.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/RunCounts.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "common/Wait.h"
#include "session/GridTextFile.h"
#include "session/TokenParsing.h"
#include "session/TokenRefresh.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <climits>

namespace velbrin {

namespace {

// Runs its action when it goes, whichever way the scope is left.
template <typename F>
class Finally {
  public:
    explicit Finally(F f) : f_(std::move(f)) {}
    ~Finally() { f_(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

  private:
    F f_;
};

void Wait(std::int64_t ms) {
    PumpedWait(QStringLiteral("login"), ms);
}

}  // namespace

// Makes the browser again when a run released it after its last sign-in; false when it does not come.
bool TForm3::BrowserReady() {
    constexpr int kCreateWaits = 600;  // 100 ms each
    if (!browser_) return false;
    for (int i = 0; i < kCreateWaits && !browser_->Initialized() && !ShutdownRequested(); ++i)
        if (!browser_->CreateBrowser()) Wait(100);
    return browser_->Initialized();
}

void TForm3::LoadInBrowser(const QString& url) {
    if (BrowserReady()) browser_->LoadUrl(url);
}

void TForm3::RunInBrowser(const QString& script) {
    if (!browser_) return;
    const QString source = browser_->CurrentUrl();
    browser_->ExecuteJavaScript(script, source.isEmpty() ? QStringLiteral("about:blank") : source, 0);
}

bool TForm3::AtLoginPage(const QString& loginUrl) {
    constexpr int kLoginPageWaits = 10;  // one second each
    if (!browser_) return false;         // no page to type into
    const QString wanted = QUrl(loginUrl).host();
    for (int waited = 0;; ++waited) {
        const QString shown = QUrl(browser_->CurrentUrl()).host();
        if (!wanted.isEmpty() && shown.compare(wanted, Qt::CaseInsensitive) == 0) return true;
        if (waited == 0)
            logw(QStringLiteral("로그인 페이지가 아닙니다 [%1] - 로그인 페이지 [%2] 를 기다립니다")
                     .arg(shown, wanted),
                 LogChannel::Main);
        if (waited >= kLoginPageWaits || ShutdownRequested()) {
            logw(QStringLiteral("로그인 페이지가 열리지 않아 아이디/비밀번호를 입력하지 않았습니다 [%1]")
                     .arg(shown),
                 LogChannel::Main);
            return false;
        }
        Wait(1000);
    }
}

void TForm3::ID_ComboBoxClick() {
    // Waits inside a sign-in keep the window live, so a second choice could start a sign-in inside the
    // first: it is refused and the chooser goes back to the account being signed in.
    if (signInRunning_ || LoginInProgress.load()) {
        logw(QStringLiteral("로그인 진행중 - 로그인이 끝난 뒤 다시 선택하세요 [%1]")
                 .arg(ID_ComboBox.selectedText()),
             LogChannel::Main);
        ID_ComboBox.setSelected(signInChoice_);
        return;
    }
    // A BZ cycle switches keywords of this account off and on again under its session: another
    // account's session would send its ON requests to the wrong account.
    if (bzCycleRunning_) {
        logw(QStringLiteral("BZ 작업 진행중 - BZ 작업이 끝난 뒤 다시 선택하세요 [%1]")
                 .arg(ID_ComboBox.selectedText()),
             LogChannel::Main);
        ID_ComboBox.setSelected(signInChoice_);
        return;
    }
    // No account, no bidding: the loops would go on under no session, and the session's timers would
    // sign the account in again. Refused while a loop is wanted.
    if (ID_ComboBox.selected() <= 0 && AnyLoopWanted()) {
        const QString text =
            QStringLiteral("입찰 실행중에는 아이디 선택을 할 수 없습니다 - 입찰을 먼저 중지하세요");
        logw(text, LogChannel::Main);
        host().ShowMessage(text);
        ID_ComboBox.setSelected(signInChoice_);
        return;
    }
    if (!ResumeBeforeAccountChange()) {
        ID_ComboBox.setSelected(signInChoice_);
        return;
    }
    signInRunning_ = true;
    signInChoice_ = ID_ComboBox.selected();
    DataLoading_Panel.setVisible(true);
    Finally done([this] {
        DataLoading_Panel.setVisible(false);
        signInRunning_ = false;
        QueueDeferredTicks();
    });
    NaverLoginMain();
}

bool TForm3::AnyLoopWanted() {
    for (LoopThread* loop : Loops())
        if (loop->tag() > 0 || !loop->stopped()) return true;
    return false;
}

bool TForm3::ResumeBeforeAccountChange() {
    const SessionCredentials& store = SessionCredentials::instance();
    const QString leaving = store.login_id();
    const QString next = ID_ComboBox.selected() > 0 ? ID_ComboBox.selectedText() : QString();
    if (leaving.isEmpty() || leaving == next || BzJournal().entries(LogChannel::Bz).empty()) return true;
    // What BZ left off under this account goes on under its own session, before another one replaces
    // it: otherwise it stays off until this account signs in again, which may be days.
    const QString title = Caption.text();
    Caption.setText(QStringLiteral("이전 계정의 BZ 로 꺼진 키워드 다시 ON 하는 중 - 잠시만 기다리세요"));
    const QDeadlineTimer deadline(closeResumeTimeout_);
    const http::ScopedRequestLimits bound({.deadline = deadline});
    const int remaining =
        ResumeBzJournal(QStringLiteral("계정 변경 - BZ 로 꺼진 키워드 다시 ON [%d]개"), deadline);
    Caption.setText(title);
    if (remaining == 0) return true;
    // The user decides on the keywords themselves, so the question names them (the first few).
    constexpr int kNamed = 10;
    QStringList names;
    const std::vector<OffJournalEntry> left = BzJournal().entries(LogChannel::Bz);
    for (const OffJournalEntry& entry : left)
        if (names.size() < kNamed) names << entry.row.keyword;
    if (std::ssize(left) > kNamed) names << QStringLiteral("외 %1개").arg(std::ssize(left) - kNamed);
    const QString question =
        QStringLiteral(
            "계정 [%1] 에서 BZ 로 꺼진 키워드 %2개가 아직 OFF 입니다: %3. 계정을 바꾸면 이 계정에 다시 "
            "로그인할 때 ON 합니다. 계정을 바꿀까요?")
            .arg(leaving, QString::number(remaining), names.join(QStringLiteral(", ")));
    logw(question, LogChannel::Bz);
    return host().AskYesCancel(question);
}

bool TForm3::NaverLoginMain() {
    SessionCredentials& store = SessionCredentials::instance();
    store.setAuthorization(QString());
    store.setCustomerId(QString());
    store.setAdLoginMode(0);
    // The session timers start and the sign-in mark clears whatever happens below.
    Finally finalStep([this] { StartSessionTimers(); });
    // The previous account's campaign and group are no choice under the next one's session.
    global_CampaignId.set(QString());
    globla_camName.set(QString());
    global_nccAdgroupId.set(QString());
    globla_groupName.set(QString());
    NextGrid1.clear();
    if (ID_ComboBox.selected() <= 0) {
        // The user left the account: its session goes with it (the refresh token too), so that no
        // timer signs it in again on its own.
        if (!store.login_id().isEmpty()) logw(QStringLiteral("계정 선택 해제 - 세션 종료"), LogChannel::Main);
        store.ClearSessionTokens();
        store.setLoginId(QString());
        store.setLoginPw(QString());
        TimerGetToken.stop();
        accountLeft_ = true;
        return true;
    }
    accountLeft_ = false;

    Campaign_ComboBox.setItems({}, -1);
    Group_ComboBox.setItems({}, -1);
    Campaign_ComboBox.setText(QStringLiteral("캠페인 선택"));
    Group_ComboBox.setText(QStringLiteral("그룹 선택"));
    NextGrid1.clear();
    NextGrid3.clear();
    NextGrid4.clear();
    NextGrid5.clear();
    store.ClearSessionTokens();

    const QString loginId = ID_ComboBox.selectedText();
    store.setLoginId(loginId);
    logw(QStringLiteral("네이버 로그인 ") + loginId, LogChannel::Main);
    bool found = false;
    for (const QStringList& row : NextGrid_IDLIST.rows()) {
        if (row.value(AccountTable::AccountId) != loginId) continue;
        if (row.value(AccountTable::AccountPassword).isEmpty() &&
            HasUnreadablePassword(NextGrid_IDLIST, loginId)) {
            // Never tried as an empty password: the user is told why and what to do instead.
            store.setLoginPw(QString());
            logw(QStringLiteral(
                     "아이디 %1 의 저장된 비밀번호를 읽을 수 없어 로그인하지 않습니다: %2. 비밀번호를 "
                     "다시 입력하세요 (아이디 삭제 후 다시 추가).")
                     .arg(loginId, NextGrid_IDLIST.unreadableCause()),
                 LogChannel::Main);
            return true;
        }
        store.setLoginPw(row.value(AccountTable::AccountPassword));
        if (row.value(AccountTable::LoginKind) == QStringLiteral("1")) store.setAdLoginMode(1);
        found = true;
        break;
    }
    if (!found) {
        // The chooser and the list disagree: no password to sign in with.
        store.setLoginPw(QString());
        logw(QStringLiteral("계정 목록에 없는 아이디 [%1] - 광고계정 관리에서 확인하세요").arg(loginId),
             LogChannel::Main);
        return true;
    }
    NaverWebLogin(store.login_id(), store.login_pw());
    Wait(2000);

    if (store.SignedIn()) {
        LookupCustomerId();
        if (DebugMode.load()) {
            logw(QStringLiteral("####### naver_refreshToken::::::::::") +
                     MaskSecret(store.naver_refreshToken()),
                 LogChannel::Main);
            logw(QStringLiteral(">>> CustomerId :: %1").arg(store.CustomerId()), LogChannel::Main);
        }
        if (store.CustomerId().isEmpty())
            for (int i = 0; i < 2; ++i)
                logw(QStringLiteral(
                         "CustomerId 없음*************** 광고주 센터 접속 아이디/비번 확인**************"),
                     LogChannel::Main);
        TimerGetToken.setInterval(600000);
        TimerGetToken.start();
        // What BZ left off under this account (a crash, a kill, a failed request) goes on first.
        if (!store.CustomerId().isEmpty())
            ResumeBzJournal(QStringLiteral("로그인 - BZ 로 꺼진 채 남은 키워드 다시 ON [%d]개"));
    }

    FetchCampaigns();
    get_all_group();
    LoadSavedGroupList(loginId);
    logw(QStringLiteral("캠페인,그룹 조회완료 ....................."), LogChannel::Main);

    const QString refresh = store.naver_refreshToken();
    if (!refresh.isEmpty()) ExtendSessionToken(refresh);

    logw(QStringLiteral("Biz Money ....................."), LogChannel::Main);
    CheckBizMoney();
    return true;
}

QString TForm3::GroupListFilePath(const QString& loginId) const {
    // The id comes from the account list: encoded, it cannot lead out of CONF.
    return OptionFolder(DataFolder()) + QLatin1Char('/') + OptionFileNamePart(loginId) +
           QStringLiteral("_gorupList.txt");
}

void TForm3::LoadSavedGroupList(const QString& loginId) {
    const QString path = GroupListFilePath(loginId);
    logw(QStringLiteral("[로딩파일] 그룹 파일...") + QDir::toNativeSeparators(path), LogChannel::Main);
    if (!QFileInfo::exists(path)) return;
    try {
        if (!LoadGridTextFile(NextGrid5, path))
            logw(QStringLiteral("[로딩파일] 오류:") + path, LogChannel::Main);
    } catch (const std::exception& e) {
        logw(QStringLiteral("[로딩파일] 오류:") + QString::fromUtf8(e.what()), LogChannel::Main);
    }
}

void TForm3::StartSessionTimers() {
    webRefrechTimer.setInterval(1800000);
    webRefrechTimer.start();
    ThreadTimer.setInterval(60000);
    ThreadTimer.start();
    // A box left at 0 (or empty) would make a timer that fires without pause: one minute at least; and
    // no more minutes than the timer's longest interval holds.
    constexpr int kMinuteMs = 60000;
    const int minutes = std::clamp(BizMoneyWaitTime.text().trimmed().toInt(), 1, INT_MAX / kMinuteMs);
    GetBizMoneyTimer.setInterval(minutes * kMinuteMs);
    LoginInProgress = false;
}

void TForm3::NaverWebLogin(const QString& login_id, const QString& login_pw) {
    SessionCredentials& store = SessionCredentials::instance();
    store.ClearSessionTokens();
    LoginInProgress = true;
    webLoginRunning_ = true;
    Finally done([this] {
        webLoginRunning_ = false;
        LoginInProgress = false;
        if (releaseBrowser_ && browser_) browser_->ReleaseEngine();  // the session lives on in the store
        QueueDeferredTicks();
    });
    naver_logout();
    const Endpoints addresses = CurrentEndpoints();
    if (store.ADLGOIN_MODE() == 1) {
        logw(QStringLiteral("네이버 아이디[%1] - 계정 처리 시작").arg(login_id), LogChannel::Main);
        LoadInBrowser(addresses.MemberLoginUrl);
        Wait(1000);
        if (AtLoginPage(addresses.MemberLoginUrl)) {
            const QString page = addresses.MemberLoginUrl;
            RunInBrowser(NaverLoginScriptText());
            RunInBrowser(OnlyOnPage(page, InputStrCall(QStringLiteral("uid"), QStringLiteral("id"),
                                                       QStringLiteral("text"), login_id, 0)));
            RunInBrowser(OnlyOnPage(page, MemberLoginFillScript(login_id, login_pw)));
        }
        Wait(3000);
    } else {
        logw(QStringLiteral("광고주 계정 데이터 조회"), LogChannel::Main);
        LoadInBrowser(addresses.AdCenterHomeUrl);
        Wait(2000);
        if (AtLoginPage(addresses.AdCenterHomeUrl)) {
            const QString page = addresses.AdCenterHomeUrl;
            RunInBrowser(NaverLoginScriptText());
            RunInBrowser(OnlyOnPage(page, InputStrCall(QStringLiteral("uid"), QStringLiteral("id"),
                                                       QStringLiteral("text"), login_id, 0)));
            RunInBrowser(OnlyOnPage(page, InputStrCall(QStringLiteral("upw"), QStringLiteral("pw"),
                                                       QStringLiteral("password"), login_pw, 1)));
        }
        Wait(2000);
        LoadInBrowser(addresses.AdManageApiBase + QStringLiteral("/front"));
        const QString answer = ApiPost(addresses.AdCenterHomeUrl + QStringLiteral("/auth/login"),
                                       store.authorization(), AdvertiserLoginBody(login_id, login_pw));
        store.setNaverRefreshToken(QString());
        store.setNaverToken(QString());
        const TokenPair pair = ParseLoginTokens(answer);
        store.setNaverToken(pair.token);
        store.setNaverRefreshToken(pair.refreshToken);
        Wait(1000);
        if (pair.refreshToken == QStringLiteral("ERR"))
            logw(QStringLiteral("***************** 광고주 계정  로그인 실패 [%1]").arg(login_id),
                 LogChannel::Main);
        else
            logw(QStringLiteral("***************** 광고주 계정 로그인 성공 [%1]").arg(login_id),
                 LogChannel::Main);
    }
    for (int i = 0; i < loginPollLimit_; ++i) {
        if (store.SignedIn() || ShutdownRequested()) break;
        Wait(3000);
    }
    if (!ShutdownRequested()) RunCounts::instance().signIn(login_id, store.SignedIn());
    if (!ShutdownRequested())
        AlertWhile(
            AlertKind::SignInWaiting, !store.SignedIn(),
            QStringLiteral("로그인 대기 시간 초과 [%1] - 브라우저에서 직접 로그인 하세요").arg(login_id));
}

void TForm3::naver_logout() {
    const QString home = CurrentEndpoints().AdCenterHomeUrl;
    LoadInBrowser(home + QStringLiteral("/logout"));
    Wait(2000);
    RunInBrowser(LogoutLinkScript());
    Wait(1000);
    RunInBrowser(JointLogoutScript());
    Wait(1000);
    RunInBrowser(BackToAdHomeScript());
    Wait(1000);
    LoadInBrowser(home + QStringLiteral("/"));
    Wait(1000);
}

void TForm3::Relogin() {
    // Asked from a timer while a sign-in waits (in its sign-out, its login or its loads): that sign-in
    // is already on its way.
    if (signInRunning_ || webLoginRunning_) {
        logw(QStringLiteral("... 로그인 진행중 - 재시도 생략"), LogChannel::Session);
        return;
    }
    // An account the user left is never signed in again on its own.
    if (accountLeft_) {
        logw(QStringLiteral("... 선택된 계정 없음 - 재로그인 하지 않음"), LogChannel::Session);
        return;
    }
    signInRunning_ = true;
    signInChoice_ = ID_ComboBox.selected();
    Finally done([this] {
        signInRunning_ = false;
        QueueDeferredTicks();
    });
    logw(QStringLiteral("... 네이버 로그인 재시도..."), LogChannel::Session);
    naver_logout();
    Wait(2000);
    const SessionCredentials& store = SessionCredentials::instance();
    NaverWebLogin(store.login_id(), store.login_pw());
    // A BZ cycle under way switches its own keywords on when their off-time is over.
    if (store.SignedIn() && !bzCycleRunning_)
        ResumeBzJournal(QStringLiteral("로그인 - BZ 로 꺼진 채 남은 키워드 다시 ON [%d]개"));
}

void TForm3::TimerGetTokenTimer() {
    velbrin::TimerGetTokenTimer();
}

void TForm3::Button10Click() {
    velbrin::Button10Click();
}

}  // namespace velbrin
