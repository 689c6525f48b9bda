#pragma once
// The main window's model: the models of its controls (named as the controls), its tables, log views,
// timers and loop threads, and the handlers. The Qt view in app/qt shows it; tests drive it directly.
#include "app/model/Control.h"
#include "app/model/FormControls.h"
#include "app/model/LoopStateLine.h"
#include "app/model/NumberBoxes.h"
#include "app/model/OtherOptionLimits.h"
#include "app/model/ProgramOptions.h"
#include "app/model/UnshownWatch.h"
#include "bidding/BasicLoop.h"
#include "bidding/GroupKeywords.h"
#include "common/Clock.h"
#include "common/ClockTimer.h"
#include "common/Log.h"
#include "common/LogView.h"
#include "common/LoopThread.h"
#include "common/Table.h"
#include "favorites/FavoriteTables.h"
#include "favorites/KeywordOnOff.h"
#include "favorites/LabelLoop.h"
#include "favorites/OffJournal.h"
#include "session/AccountList.h"
#include "session/Browser.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QTime>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velbrin {

class AlertWebhook;
class FormHost;
class HistoryWriter;

// Where a table lies: its page, its heading, and for the favorites its tab of NxPageControl2.
struct TableSlot {
    QString name;
    int page;
    QString heading;
    Table* table;
    int tab = -1;                                        // favorites tab index, -1 elsewhere
    int secretColumn = -1;                               // a column shown masked (passwords)
    const UnshownWatch* unshown = nullptr;               // keyword tables: keywords unshown while bid up
    std::function<void(int column, int row)> cellClick;  // a click on a cell, for the handler
    // keyword tables: the row's keyword's limits in another option file, where they differ from the row's
    std::function<std::optional<LimitsElsewhere>(const QString& keywordId, const QString& adgroupId,
                                                 const QString& maxBid, const QString& minBid)>
        limitsElsewhere;
};

class TForm3 : public QObject {
    Q_OBJECT
  public:
    static inline const QString ProductTitle = QStringLiteral("Velbrin5 V.24.A1");
    static constexpr int FavoriteSlots = kFavoriteSlots;
    // The favorites page's top panel: compact at start-up, taller with the BZ settings shown.
    static constexpr int FavoritesPanelCompactHeight = 116;
    static constexpr int FavoritesPanelBzHeight = 220;

    explicit TForm3(ProgramOptions options = {}, QString dataFolder = {});
    ~TForm3() override;

    // ---- controls (see app/FormControls.h) ----
#define VELBRIN_DECLARE_CONTROL(name, kind, page, box, text, label, items, flags) \
    Control name{ControlSpec{#name, ControlKind::kind, page, box, text, label, items, flags}};
    VELBRIN_TFORM3_CONTROLS(VELBRIN_DECLARE_CONTROL)
#undef VELBRIN_DECLARE_CONTROL

    // ---- tables ----
    KeywordGrid NextGrid1;  // one-group page
    KeywordGrid NextGrid3;  // group bid page: the group being bid
    GroupTable NextGrid4{false};
    GroupTable NextGrid5{true};
    KeywordGrid NextGrid100, NextGrid101, NextGrid102, NextGrid103, NextGrid104, NextGrid105, NextGrid106,
        NextGrid107, NextGrid108, NextGrid109;
    AccountTable NextGrid_IDLIST;  // the account list

    // ---- log views of channels 0, 1, 2 and 3+ ----
    LogView log, log2, log3, log4;
    // Each view's place, by view index (LogViewIndex of a channel): the page showing it and its name.
    struct LogViewPlace {
        LogView TForm3::*view;
        int page;
        const char* name;
    };
    static const std::array<LogViewPlace, 4> LogViewPlaces;

    // ---- timers (UI thread, on the program's clock), all disabled at creation ----
    ClockTimer ThreadTimer;       // loop watchdog
    ClockTimer ChromeInitTimer;   // browser creation retry
    ClockTimer TimerGetToken;     // token refresh
    ClockTimer webRefrechTimer;   // browser page reload
    ClockTimer GetBizMoneyTimer;  // balance check
    ClockTimer BzExeTimer;        // biz-money scheduler

    // ---- window events and handlers ----
    // Each page's handlers (ID_ComboBoxClick, Button12Click, ThreadTimerTimer, ...) are defined in that
    // page's *Handlers.cpp and wired to their controls and timers in TForm3Wiring.cpp.
    void FormCreate();
    void FormShow();
    // Asks "프로그램 종료" (naming the loops that run); on Yes stops timers and loops (bounded) and returns
    // true: the window may close.
    bool FormCloseQuery();
    // The loops running now, as their pages name them ("한그룹입찰", "그룹 입찰", "즐겨찾기 입찰", "BZ").
    QStringList RunningLoopNames() const;
    // The close question: "프로그램 종료", and under it what a Yes stops.
    QString CloseQuestion() const;
    void CheckBox2Click();
    void RankDataView_CheckBoxClick();
    void webRefrechTimerTimer();
    void Label2Click();
    // ---- account list (AccountHandlers.cpp) ----
    // Account-instance mode: only row AccountInstanceIndex of the account list stays, by its position and
    // with its stored login kind; the account buttons are disabled so this copy never rewrites the list.
    void ApplyAccountInstanceFilter();
    // The account of a copy limited to one account (empty in the program that manages the list).
    QString InstanceAccountId() const;
    // The window's title: the caption, and in a copy for one account that account.
    QString WindowTitle() const;
    // Refills ID_ComboBox: "아이디 선택", then the id of every account row.
    void id_com();
    void Button12Click();  // add an account and save
    void Button13Click();  // delete the id of Edit4 and save
    void GridRowDel(const QString& id, AccountTable& table);
    void NextGrid_IDLISTCellClick(int column, int row);
    void Button18Click();  // start a copy of this program for the chosen account
    // Reads "naver_IdList.txt" of the data folder into the account list; a failure leaves it empty.
    void LoadAccountListQuietly();
    void SaveAccountListFile();
    QString AccountListFilePath() const;
    // Where the key that protects the stored passwords is kept (tests use a temporary folder).
    void setPasswordKeyFolder(const QString& folder) {
        PasswordKeyStore keys(folder);
        keys.setVault(passwordKeys_.vault(), passwordKeys_.vaultRequired());
        passwordKeys_ = std::move(keys);
    }
    // The keyring the key lives in, when the program has one (keyring/): see PasswordKeyStore::setVault.
    void setPasswordKeyVault(std::shared_ptr<const PasswordKeyVault> vault, bool required) {
        passwordKeys_.setVault(std::move(vault), required);
    }

    // ---- browser panel (BrowserHandlers.cpp) ----
    static constexpr int ShowDevToolsCommand = 26508;
    void GoBtnClick();    // the member login form
    void Button8Click();  // the address typed in AddressEdt, exactly as typed
    void ChromeInitTimerTimer();
    // The browser's events; installed on the attached browser by FormCreate.
    void Chromium1AfterCreated();
    void Chromium1AddressChange(const QString& mainFrameUrl);
    bool Chromium1BeforePopup(const QString& targetUrl, WindowOpenDisposition disposition);  // true cancels
    std::vector<ContextMenuItem> Chromium1BeforeContextMenu();
    void Chromium1ContextMenuCommand(int commandId, const QPoint& at);
    void Chromium1ProcessMessageReceived(const QString& name);
    void InstallBrowserEvents();

    // ---- sign-in (LoginHandlers.cpp) ----
    // The account chosen in ID_ComboBox is signed in; a choice while a sign-in runs is refused.
    void ID_ComboBoxClick();
    // Sign-in, data loads and session timers of the chosen account; always true.
    bool NaverLoginMain();
    // Drives the browser through one login of the stored mode, then waits for the session.
    void NaverWebLogin(const QString& login_id, const QString& login_pw);
    void naver_logout();
    // Signs the current account in again (the balance check found the session unauthorised); refused
    // while any sign-in runs.
    void Relogin();
    void TimerGetTokenTimer();  // extends the session every ten minutes
    void Button10Click();       // "토큰정보보기": the session's tokens, masked, to the service log
    // How many 3-second waits a login waits at most for the session (tests shorten it).
    void setLoginPollLimit(int limit) {
        loginPollLimit_ = limit;
    }
    QString GroupListFilePath(const QString& loginId) const;

    // ---- campaign and group choice (RetrievalHandlers.cpp) ----
    // Reads the signed-in account's campaigns into Campaign_ComboBox.
    void FetchCampaigns();
    // Rebuilds NextGrid4 from the groups of every campaign.
    void get_all_group();
    void Campaign_ComboBoxClick();
    void Group_ComboBoxClick();
    // Where the option files of a keyword load come from.
    OptionSource KeywordOptionSource(LogChannel logMode) const;

    // ---- one-group loop and its watchdog (BasicLoopHandlers.cpp) ----
    void Button16Click();  // start
    void Button17Click();  // stop after the cycle under way
    void BasicLoopRun(LoopThread& thread);
    // The one-group loop's reload: the chosen campaign and group into NextGrid1 with their options.
    void ReloadChosenGroup();
    void ThreadTimerTimer();
    // The loop's settings as the controls hold them now (thread-safe snapshots).
    BasicLoopSettings BasicSettings() const;
    // The local time of day, for the bidding window.
    QTime CurrentTime() const {
        return CurrentClock().now().time();
    }

    // ---- multi-group loop and the bid-group list (GroupLoopHandlers.cpp) ----
    void Button32Click();  // start
    void Button33Click();  // stop after the sweep under way
    void Button7Click();   // save the bid-group list
    void GroupLoopRun(LoopThread& thread);
    // The window and floor of the service page, with BidWaitTimeSec as the wait (thread-safe snapshots).
    BasicLoopSettings MultiSettings() const;

    // ---- favorites page and the favorites loop (FavoritesHandlers.cpp) ----
    void CheckBox1Click();  // "BZ 사용": the top panel's height for the BZ settings
    void Button34Click();   // reload the slots from the labels
    void Button35Click();   // save the visible slot's options
    void Button36Click();   // start the favorites loop
    void Button38Click();   // stop it after the pass under way
    void LabelLoopRun(LoopThread& thread);
    // What a favorites pass works with: this window's settings, slots, check boxes and buttons; the run
    // flag as its stop (the worker's end is left to the caller).
    LabelLoopEnv FavoritesLoopEnv();
    // The slots as the favorites code works on them: tables, captions, visible tab, data folder, login id.
    FavoritePage Favorites();
    // The window and floor of the service page, with LabelWaitTimeEdit as the pause (thread-safe snapshots).
    BasicLoopSettings LabelSettings() const;
    // For the biz-money scheduler: the loop is wanted (run flag above 0), a pass is under way (its tables
    // are in use), and a wait for that pass to end (the UI thread stays live meanwhile).
    bool FavoritesLoopWanted() const;
    bool FavoritesPassUnderWay() const;
    bool WaitFavoritesPassEnded(std::chrono::milliseconds timeout) const;

    // ---- setting editors and group-list tools (BulkEditorHandlers.cpp) ----
    void ComboBox1Click();  // item choice of the one-group page's editor
    void ComboBox3Click();  // item choice of the favorites page's editor
    void Button14Click();   // apply to NextGrid1
    void Button39Click();   // apply to the visible favorite table
    void Button15Click();   // save NextGrid1's options
    // NextGrid1's settings (ticks, targets, limits, device, step, region) differ from those last loaded
    // or saved: a reload of the group would drop them.
    bool UnsavedOptionEdits() const;
    // Likewise for the favorite tables: the favorites loop's reload would drop them.
    bool UnsavedFavoriteEdits() const;
    // What NextGrid1 holds now is what its option file holds (after a load or a save).
    void NoteOptionsInForce();
    // What the favorite tables hold now is what their label option files hold.
    void NoteFavoriteOptionsInForce();
    // The option tables a loop's start would pass over when they hold unsaved edits.
    enum class OptionEdits { Group, Favorites };
    // Before a loop starts from its button: with unsaved edits in `which`, asks whether to save them
    // first (예), start without them (아니오) or not start (취소); false when the start is cancelled.
    bool SettleOptionEdits(OptionEdits which, LogChannel logMode);
    void Button24Click();  // move ticked groups into the bid-group list, then save it
    void Button1Click();   // delete ticked groups from the bid-group list, then save it

    // ---- biz money and notices (BizMoneyHandlers.cpp) ----
    int CheckBizMoney();  // UI thread; the new balance
    // The service page's line on the request budget (refreshed by the watchdog's minute timer).
    void ShowRequestBudget();
    // A loop is wanted or still running.
    bool AnyLoopWanted();
    // Before another account (or none) replaces the signed-in one: its journal is resumed within a bound
    // and, when keywords remain off, the user confirms the change; false: the change is called off.
    bool ResumeBeforeAccountChange();
    // CheckBizMoney, giving the balance only when it was read now (none when the read failed).
    std::optional<std::int64_t> ReadBizMoneyNow();
    void GetBizMoneyTimerTimer();
    void Button42Click();
    void FetchNotices();
    void ShowNotices(const QString& answer);

    // ---- keyword on/off test buttons of the service page (KeywordSwitchHandlers.cpp) ----
    void Keyword_onoff_Button43Click();  // "OFF 키워드": every keyword of NextGrid1 off
    void Keyword_onoff_Button44Click();  // "ON 키워드": every keyword of NextGrid1 on

    // ---- biz-money scheduler of the favorites page (BzHandlers.cpp) ----
    void BZExeClick();  // "BZ 실행": switches BZ on when the favorites loop runs, inside the hours
    // "BZ 중지": what BZ left off (refused or unanswered) goes on now, since no tick will come.
    void BZNotExeClick();
    // The journal of the keywords BZ switched off under the signed-in account.
    OffJournal BzJournal() const;
    // Switches on the journal's keywords of the session signed in now, after logging `line` (a format
    // with one %d: how many are listed); how many remain listed.
    int ResumeBzJournal(const QString& line, QDeadlineTimer deadline = QDeadlineTimer::Forever);
    void BzExeTimerTimer();
    // One tick: the hours, the balance floor, the measure and, past the threshold, the off/on cycle.
    void BzCycle();
    bool BzCycleRunning() const {
        return bzCycleRunning_;
    }
    // The favorites loop counts as running while it is wanted (run flag) and no stop was asked.
    bool FavoritesLoopRunning() const;
    // BZ's state as its line shows it: off, chosen without a check planned, waiting for its next check
    // at hh:mm, at work, keywords off until hh:mm (BzStateLine.cpp; refreshed every second).
    QString BzStateText();
    void ShowBzState();

    // ---- rank and bid history (HistoryHandlers.cpp) ----
    // Starts the data folder's history writer and makes it the bid passes' sink (FormCreate).
    void StartHistory();
    HistoryWriter* History() const {
        return history_.get();
    }
    // Keywords unshown through [Alerts] UnshownChecks checks while their bid rose (marked, alerted).
    const UnshownWatch& Unshown() const {
        return *unshown_;
    }
    QString HistoryFilePath() const;
    // Writes the rows still queued (waits at most a few seconds): every way out of the program calls it,
    // including the ones that end the process without running destructors.
    void FlushHistory();
    void NextGrid1CellClick(int column, int row);  // the keyword row "입찰기록 보기" opens
    void EstimatorComboBoxClick();                 // the bid estimator of every loop, from now on
    // The estimator of the command line, else of "Velbrin5.ini" ([Bidding] Estimator), shown in the choice.
    void ApplyEstimatorSetting();
    // [Bidding] HoldUnshownAfter of "Velbrin5.ini": the raises of an unshown keyword before its bid is held.
    void ApplyHoldSetting();
    void HistoryButtonClick();  // the chosen keyword's history, in its own window

    // ---- alerts (AlertHandlers.cpp) ----
    // The [Alerts] of the data folder's "Velbrin5.ini": the throttle, and the webhook when it names an
    // address (FormCreate).
    void StartAlerts();
    AlertWebhook* Webhook() const {
        return webhook_.get();
    }
    // Sends what the webhook still holds (waits at most a few seconds), as FlushHistory does.
    void FlushAlerts();

    // ---- lookup for the view, the engine and tests ----
    const std::vector<Control*>& Controls() const {
        return controls_;
    }
    Control* FindControl(const QString& name) const;
    std::vector<TableSlot> Tables();
    KeywordGrid* FavoriteGrid(int slot);
    const KeywordGrid* FavoriteGrid(int slot) const;
    Control* FavoriteCheckBox(int slot) const;         // "CheckBox" + (100 + slot)
    const LogViewPlace* PageLogPlace(int page) const;  // the place of the log view on a page, or null
    LogView* PageLog(int page);                        // the log view on a page, or null
    std::array<LoopThread*, 3> Loops() {
        return {&BasicLoop, &GroupLoop, &LabelLoop};
    }

    // ---- surroundings ----
    const ProgramOptions& Options() const {
        return options_;
    }
    const QString& DataFolder() const {
        return dataFolder_;
    }
    void setHost(FormHost* host);  // null: the console host
    FormHost& host() const;
    // The embedded browser (null: none, as in tests of other parts); attach before FormCreate.
    void setBrowser(Browser* browser) {
        browser_ = browser;
    }
    Browser* browser() const {
        return browser_;
    }
    // A run without a window to look at (headless): the browser engine is freed once a sign-in is over
    // and made again for the next one, so an account between sign-ins holds no page.
    void setReleaseBrowserBetweenSignIns(bool on) {
        releaseBrowser_ = on;
    }

    // Runs a UI handler; an error escaping it goes to the general error report and the program goes on.
    void RunHandler(const std::function<void()>& handler);
    void ReportError(const QString& message);

    // How long closing waits for the loops in total, and whether they all ended in that time.
    void setCloseTimeout(std::chrono::milliseconds timeout) {
        closeTimeout_ = timeout;
    }
    bool LoopsEnded() const {
        return loopsEnded_;
    }

    // ---- what each loop is doing, on its page ----
    LoopStateLine BasicLoopStateLine{BasicLoopState, QStringLiteral("대기가 끝나면 중지")};
    LoopStateLine GroupLoopStateLine{GroupLoopState, QStringLiteral("그룹 순회가 끝나면 중지")};
    LoopStateLine LabelLoopStateLine{LabelLoopState, QStringLiteral("진행중인 입찰이 끝나면 중지")};
    // The favorites line while a BZ cycle holds the loop to start it again at its end.
    static inline const QString BzHoldsLoopNote = QStringLiteral("BZ 작업중 - 키워드 OFF/ON 후 다시 시작");

    // ---- loop threads (declared last: they end before the controls and tables they use go) ----
    LoopThread BasicLoop{QStringLiteral("BasicLoop")};
    LoopThread GroupLoop{QStringLiteral("GroupLoop")};
    LoopThread LabelLoop{QStringLiteral("LabelLoop")};

  private:
    using Handler = void (TForm3::*)();
    void WireHandlers();
    void ExplainControls();  // the settings' tooltips (ControlHelp.cpp)
    void OnClick(Control& control, Handler handler);
    void OnTimer(ClockTimer& timer, Handler handler);
    void StopForClose();
    void ResumeBeforeClose();

    void LoadInBrowser(const QString& url);
    void RunInBrowser(const QString& script);
    // True once the browser shows a page of the login page's host (waiting for it a while): the id and
    // password are typed into no other page.
    bool AtLoginPage(const QString& loginUrl);
    void LoadSavedGroupList(const QString& loginId);
    void StartSessionTimers();
    void BzCycleSteps();
    void BzOffOnCycle(std::int64_t spent);
    void BzProbe(int slot, const QString& keywordId, std::int64_t count, std::int64_t checkedWait);
    // The tick's end; `measured` is the balance this tick measured (0: none), the previous balance when
    // the closing fetch cannot read one.
    void BzClosing(bool keepPrevious, std::optional<std::int64_t> measured = std::nullopt);
    // Switches BZ's keywords on again; those no answer confirmed, after a sign-in when the session was
    // refused, stay in the journal and are tried again at every tick until they are on.
    void BzSwitchOn(const std::vector<SwitchRow>& rows);
    // The favorites from the labels, on the favorites log.
    void BzReloadFavorites();
    void StartLabelLoop();                // the favorites loop's start, for the button and the scheduler
    void StopLabelLoop();                 // its stop after the pass under way, likewise
    std::int64_t bzPreviousBalance_ = 0;  // the balance of the last tick, shown in BeforeBizMoneyText
    bool bzCycleRunning_ = false;         // a tick's work is under way (its waits let events in)
    QDateTime bzOffUntil_;                // BZ's keywords are off until then (null: none off by a wait)
    QDateTime bzArmedAt_;  // when the BZ timer was last seen to start (its ticks count from it)
    int bzArmedInterval_ = 0;
    QTimer* bzStateRefresh_ = nullptr;
    bool bzRestartLoop_ = false;      // the cycle starts the favorites loop again at its end
    bool favoritesWorkOnUi_ = false;  // a favorites reload or save runs on this thread (lets events in)
    // A loop's settings: the service page's hours and floor, and its wait box; every number box named in
    // the loop's log while it holds no number of its range, and a wait box without one waits the
    // fallback pause instead of none.
    BasicLoopSettings LoopSettings(const Control& waitBox, LogChannel logMode) const;
    // False, after naming each bad one in the BZ log, when a BZ box holds no number of its range.
    bool BzBoxesAccepted();
    mutable NumberBoxWatch numberBoxes_;
    bool SignInUnderWay() const {
        return signInRunning_ || webLoginRunning_;
    }
    bool accountLeft_ = false;  // the user chose no account: nothing signs one in again on its own
    int balanceChecks_ = 0;     // CheckBizMoney calls under way on the UI thread (nested in waits)
    // Timer ticks that fell due during a sign-in run once it has ended (queued at its end).
    bool balanceTickDeferred_ = false;
    bool bzTickDeferred_ = false;
    void QueueDeferredTicks();
    void RunDeferredTicks();
    bool signInRunning_ = false;       // a sign-in of a choice or a re-login runs, from first step to last
    bool groupChoiceRunning_ = false;  // Group_ComboBoxClick runs (it may wait for a loop's reload)
    bool webLoginRunning_ = false;     // NaverWebLogin runs
    int signInChoice_ = 0;             // the chooser item being signed in
    int loginPollLimit_ = 100;
    std::vector<Control*> controls_;
    ProgramOptions options_;
    QString dataFolder_;
    FormHost* host_ = nullptr;
    PasswordKeyStore passwordKeys_;
    Browser* browser_ = nullptr;
    bool releaseBrowser_ = false;
    bool BrowserReady();
    std::chrono::milliseconds closeTimeout_{10000};
    std::chrono::milliseconds closeResumeTimeout_{20000};  // switching BZ's keywords on before a close
    PassMarker labelPass_;                                 // a favorites pass runs
    std::shared_ptr<HistoryWriter> history_;  // shared with the passes' sink, which may outlive a pass
    std::shared_ptr<UnshownWatch> unshown_ = std::make_shared<UnshownWatch>();  // likewise
    std::shared_ptr<OtherOptionLimits> otherLimits_;  // the account's option files, for the tables
    int historyRow_ = -1;                             // the keyword row last clicked in NextGrid1
    mutable std::mutex optionsLock_;
    // Each option table's settings as last loaded or saved (OptionSettingsText).
    std::map<const KeywordGrid*, QString> optionsInForce_;
    bool tickNoteShown_ = false;             // the note on ticks while the loop runs, once per start
    std::shared_ptr<AlertWebhook> webhook_;  // shared with the alerts' sink, which may outlive the form
    int webhookSink_ = 0;
    bool loopsEnded_ = true;
};

}  // namespace velbrin
