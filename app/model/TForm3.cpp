/*
 * The main window's model: the constructor lists every control, fills the page tabs, sets the
 * timer intervals, attaches the log views and wires the handlers. FormCreate and FormShow then
 * load the account list, settings, history and alerts, and a copy limited to one account queues
 * its own sign-in. Tables describes each table for the view and gives the keyword tables a lookup
 * of their limits in other option files. Closing runs in order: FormCloseQuery asks, StopForClose
 * stops the timers and loops within closeTimeout_ and flushes, and ResumeBeforeClose switches BZ's
 * keywords on again within closeResumeTimeout_.
 */
#include "app/model/TForm3.h"

#include "api/AlertWebhook.h"
#include "api/RequestBudget.h"
#include "app/model/FormHost.h"
#include "app/model/Selections.h"
#include "bidding/BidHistory.h"
#include "common/Alerts.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/OwnEdits.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "common/Wait.h"
#include "favorites/BzRules.h"
#include "favorites/LabelRecords.h"
#include "history/HistoryWriter.h"

#include <QDeadlineTimer>
#include <exception>
#include <utility>

namespace velbrin {

namespace {

// The host used while setHost has not been called or was given null; it is created on first use.
ConsoleHost& DefaultHost() {
    static ConsoleHost host;
    return host;
}

}  // namespace

TForm3::TForm3(ProgramOptions options, QString dataFolder)
    : options_(std::move(options)),
      dataFolder_(std::move(dataFolder)),
      otherLimits_(std::make_shared<OtherOptionLimits>(dataFolder_)) {
// Each control's address is appended in the control list's order, and the page tabs below rely on
// that order.
#define VELBRIN_LIST_CONTROL(name, ...) controls_.push_back(&name);
    VELBRIN_TFORM3_CONTROLS(VELBRIN_LIST_CONTROL)
#undef VELBRIN_LIST_CONTROL

    QStringList pages;
    for (Control* c : controls_)
        if (c->kind() == ControlKind::Page) pages << c->text();  // listed in page order
    NxPageControl1.setItems(pages, 0);
    // One empty caption per favorite slot; FormShow later names each "즐겨찾기 N".
    NxPageControl2.setItems(QStringList(FavoriteSlots, QString()), 0);
    FavoritesTopPanel.setHeight(FavoritesPanelCompactHeight);
    Label2.setText(Label2.text() + CurrentEndpoints().VendorRegionCodeUrl);

    // Intervals in milliseconds: 10 s, 0.3 s, 10 min, 30 min, 1 min and 10 s.
    const std::pair<ClockTimer*, int> timers[] = {{&ThreadTimer, 10000},      {&ChromeInitTimer, 300},
                                                  {&TimerGetToken, 600000},   {&webRefrechTimer, 1800000},
                                                  {&GetBizMoneyTimer, 60000}, {&BzExeTimer, 10000}};
    for (auto [timer, interval] : timers) timer->setInterval(interval);  // a timer starts stopped

    // View index i is bound to the view that LogViewPlaces[i] names.
    for (size_t i = 0; i < LogViewPlaces.size(); ++i)
        ActivityLog::instance().attachView(static_cast<int>(i), &(this->*LogViewPlaces[i].view));
    // Without a session or a chosen group the one-group loop's cycles bid nothing.
    BasicLoopStateLine.setNothingToBid([] {
        // This is evaluated at every check, so a sign-in or a group choice takes effect without
        // registering again.
        return SessionCredentials::instance().CustomerId().isEmpty() || global_nccAdgroupId.get().isEmpty();
    });
    ExplainControls();
    WireHandlers();
    // The BZ line follows the timer and the cycle, whose state changes in many places.
    bzStateRefresh_ = new QTimer(this);
    connect(bzStateRefresh_, &QTimer::timeout, this, [this] { ShowBzState(); });
    bzStateRefresh_->start(1000);
    // The program's own bids on keywords BZ has off are kept in the journal, which outlives a kill: the
    // next process still tells them from another hand's pause.
    if (!dataFolder_.isEmpty())
        SetOwnEditSink([folder = dataFolder_](const QString& keywordId, const QDateTime& editTm) {
            // The journal is opened at each edit under the login id current at that moment.
            OffJournal(folder, SessionCredentials::instance().login_id())
                .noteOwnEdit(keywordId, editTm, LogChannel::Bz);
        });
}

TForm3::~TForm3() {
    ActivityLog::instance().detachViews();
    // Every loop is marked unwanted and asked to stop before any wait, so all of them wind down
    // together.
    for (LoopThread* loop : Loops()) {
        loop->setTag(0);
        loop->requestStop();
    }
    // The loops use this object's controls and tables, so the destructor waits for each one before
    // members go.
    for (LoopThread* loop : Loops()) loop->waitStopped(std::chrono::hours(24));
    if (history_) SetBidHistorySink({});
    if (webhookSink_) AlertSource::instance().removeSink(webhookSink_);
}

Control* TForm3::FindControl(const QString& name) const {
    for (Control* c : controls_)
        if (c->name() == name) return c;
    return nullptr;
}

std::vector<TableSlot> TForm3::Tables() {
    // The fields are given by position: name, page, heading, table, tab, secret column, unshown
    // watch, cell click. Cell clicks go through RunHandler, so an error is reported and does not
    // escape.
    std::vector<TableSlot> slots = {
        {QStringLiteral("NextGrid_IDLIST"),
         1,
         {},
         &NextGrid_IDLIST,
         -1,
         AccountTable::AccountPassword,
         nullptr,
         [this](int column, int row) { RunHandler([=, this] { NextGrid_IDLISTCellClick(column, row); }); }},
        {QStringLiteral("NextGrid1"),
         2,
         {},
         &NextGrid1,
         -1,
         -1,
         unshown_.get(),
         [this](int column, int row) { RunHandler([=, this] { NextGrid1CellClick(column, row); }); }},
        {QStringLiteral("NextGrid4"), 3, QStringLiteral("전체 그룹 "), &NextGrid4},
        {QStringLiteral("NextGrid5"), 3, QStringLiteral("입찰 실행 그룹"), &NextGrid5},
        {QStringLiteral("NextGrid3"), 3, {}, &NextGrid3, -1, -1, unshown_.get()},
    };
    // The group tables are loaded from their group's option file, a favorite table from its label's.
    const auto elsewhere = [limits = otherLimits_](std::function<QString(const QString& adgroupId)> ownKey) {
        // The login id is read at each call, so the lookup follows whichever account is signed in
        // then.
        return [limits, ownKey = std::move(ownKey)](const QString& keywordId, const QString& adgroupId,
                                                    const QString& maxBid, const QString& minBid) {
            return limits->find(SessionCredentials::instance().login_id(), ownKey(adgroupId), keywordId,
                                maxBid, minBid);
        };
    };
    // Only the tables with an unshown watch, NextGrid1 and NextGrid3, get a lookup keyed by the
    // row's group id; NextGrid4 and NextGrid5 get none.
    for (TableSlot& slot : slots)
        if (slot.unshown)
            slot.limitsElsewhere = elsewhere([](const QString& adgroupId) { return adgroupId; });
    for (int i = 0; i < FavoriteSlots; ++i) {
        slots.push_back(
            {QStringLiteral("NextGrid%1").arg(100 + i), 4, {}, FavoriteGrid(i), i, -1, unshown_.get()});
        slots.back().limitsElsewhere = elsewhere([i](const QString&) {
            // The own key is the label at slot i of the label list at lookup time; a slot past the
            // end of the list gives an empty key.
            const auto labels = LabelList.snapshot();
            return i < static_cast<int>(labels->size()) ? (*labels)[static_cast<size_t>(i)].nccLabelId
                                                        : QString();
        });
    }
    return slots;
}

const KeywordGrid* TForm3::FavoriteGrid(int slot) const {
    const std::array<const KeywordGrid*, FavoriteSlots> grids = {
        &NextGrid100, &NextGrid101, &NextGrid102, &NextGrid103, &NextGrid104,
        &NextGrid105, &NextGrid106, &NextGrid107, &NextGrid108, &NextGrid109};
    // A slot outside 0..FavoriteSlots-1 gives null.
    return slot >= 0 && slot < FavoriteSlots ? grids[static_cast<size_t>(slot)] : nullptr;
}

KeywordGrid* TForm3::FavoriteGrid(int slot) {
    return const_cast<KeywordGrid*>(std::as_const(*this).FavoriteGrid(slot));
}

Control* TForm3::FavoriteCheckBox(int slot) const {
    // Null when no control of that name exists.
    return FindControl(QStringLiteral("CheckBox%1").arg(100 + slot));
}

const std::array<TForm3::LogViewPlace, 4> TForm3::LogViewPlaces = {{
    {&TForm3::log, 2, "log"},
    {&TForm3::log2, 3, "log2"},
    {&TForm3::log3, 4, "log3"},
    {&TForm3::log4, 5, "log4"},
}};

const TForm3::LogViewPlace* TForm3::PageLogPlace(int page) const {
    for (const LogViewPlace& place : LogViewPlaces)
        if (place.page == page) return &place;
    return nullptr;
}

LogView* TForm3::PageLog(int page) {
    const LogViewPlace* place = PageLogPlace(page);
    return place ? &(this->*place->view) : nullptr;
}

void TForm3::setHost(FormHost* host) {
    host_ = host;
}

FormHost& TForm3::host() const {
    return host_ ? *host_ : DefaultHost();
}

void TForm3::ReportError(const QString& message) {
    host().ReportError(message);
}

// Every exception is caught, so a failing handler never ends the program; one that is not a
// std::exception is reported as "unknown error".
void TForm3::RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ReportError(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportError(QStringLiteral("unknown error"));
    }
}

void TForm3::FormCreate() {
    SessionCredentials::instance().setAdLoginMode(0);
    InstallBrowserEvents();
    const QString home = CurrentEndpoints().AdCenterHomeUrl + QLatin1Char('/');
    AddressEdt.setText(home);
    LoadAccountListQuietly();
    ApplyEstimatorSetting();
    ApplyHoldSetting();
    StartHistory();
    StartAlerts();
}

void TForm3::FormShow() {
    FavoritesTopPanel.setHeight(FavoritesPanelCompactHeight);
    for (int i = 0; i < FavoriteSlots; ++i) {
        const QString caption = QStringLiteral("즐겨찾기 ") + QString::number(i + 1);
        NxPageControl2.setItemText(i, caption);
        if (Control* box = FavoriteCheckBox(i)) box->setText(caption);
    }
    // When the browser cannot be created now, ChromeInitTimer retries every 300 ms.
    if (browser_ && !browser_->CreateBrowser()) ChromeInitTimer.start();
    Caption.setText(ProductTitle);
    NxPageControl1.setSelected(0);
    NxPageControl2.setSelected(0);
    if (browser_) browser_->LoadUrl(AddressEdt.text());
    LoadAccountListQuietly();
    // The filter runs before id_com, so the chooser lists only the row that remains.
    if (options_.AccountInstanceIndex > 0) ApplyAccountInstanceFilter();
    id_com();
    // A copy started for one account signs that account in by itself, once the window is up (the
    // sign-in waits for the browser).
    if (options_.AccountInstanceIndex > 0 && !options_.headless && ID_ComboBox.items().size() > 1)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Queued, so this runs after FormShow returns. It does nothing when a sign-in is
                // already under way or an account is already chosen; item 1 is the first account
                // after the prompt.
                if (SignInUnderWay() || ID_ComboBox.selected() > 0) return;
                logw(QStringLiteral("계정 전용 실행 - [%1] 자동 로그인").arg(ID_ComboBox.items().value(1)),
                     LogChannel::Main);
                ID_ComboBox.setSelected(1);
                RunHandler([this] { ID_ComboBoxClick(); });
            },
            Qt::QueuedConnection);
    BzExeTimer.setInterval(10000);
// Controls flagged HiddenOnShow are hidden each time the window is shown.
#define VELBRIN_HIDE_ON_SHOW(name, kind, page, box, text, label, items, flags) \
    if ((flags)&HiddenOnShow) name.setVisible(false);
    VELBRIN_TFORM3_CONTROLS(VELBRIN_HIDE_ON_SHOW)
#undef VELBRIN_HIDE_ON_SHOW
}

QStringList TForm3::RunningLoopNames() const {
    QStringList names;
    const std::pair<const LoopThread*, const char*> loops[] = {
        {&BasicLoop, "한그룹입찰"}, {&GroupLoop, "그룹 입찰"}, {&LabelLoop, "즐겨찾기 입찰"}};
    for (auto [loop, name] : loops)
        if (!loop->stopped()) names << QString::fromUtf8(name);
    // BZ counts as running while its timer is active or a tick's work is still under way.
    if (BzExeTimer.isActive() || bzCycleRunning_) names << QStringLiteral("BZ");
    return names;
}

QString TForm3::CloseQuestion() const {
    const QString question = QStringLiteral("프로그램 종료");
    const QStringList running = RunningLoopNames();
    if (running.isEmpty()) return question;
    return question + QStringLiteral("\n\n실행중: ") + running.join(QStringLiteral(", ")) +
           QStringLiteral("\n예 를 누르면 모두 중지하고 종료합니다.");
}

bool TForm3::FormCloseQuery() {
    // On Cancel nothing is stopped and the window stays open.
    if (!host().AskYesCancel(CloseQuestion())) return false;
    // The loops stop first, then BZ's keywords are switched on; true is returned even when some
    // keywords stay off.
    StopForClose();
    ResumeBeforeClose();
    return true;
}

// Keywords BZ switched off go on before the window goes, within a bound; the title says what it waits
// for. Those left (no session, no answer in time) are switched on at the account's next sign-in.
void TForm3::ResumeBeforeClose() {
    // With an empty journal nothing is sent and the title is left as it is.
    if (BzJournal().entries(LogChannel::Bz).empty()) return;
    const QString title = Caption.text();
    Caption.setText(QStringLiteral("BZ 로 꺼진 키워드 다시 ON 하는 중 - 잠시만 기다리세요"));
    // One bound over everything the close sends, each request's own time-outs included.
    const QDeadlineTimer deadline(closeResumeTimeout_);
    // For as long as this object lives, the requests sent are held to the same deadline.
    const http::ScopedRequestLimits bound({.deadline = deadline});
    const int remaining =
        ResumeBzJournal(QStringLiteral("프로그램 종료 - BZ 로 꺼진 키워드 다시 ON [%d]개"), deadline);
    if (remaining > 0)
        logw(QStringLiteral("프로그램 종료 - 꺼진 채 남은 키워드 %1개는 다음 로그인 때 다시 ON")
                 .arg(remaining),
             LogChannel::Bz);
    // The title goes back to what it was before the resume.
    Caption.setText(title);
}

// Stops the timers, asks every loop to stop, ends all waits, and gives the loops closeTimeout_ in total.
void TForm3::StopForClose() {
    for (ClockTimer* timer :
         {&ThreadTimer, &ChromeInitTimer, &TimerGetToken, &webRefrechTimer, &GetBizMoneyTimer, &BzExeTimer})
        timer->stop();
    for (LoopThread* loop : Loops()) {
        loop->setTag(0);  // not wanted any more: nothing restarts it
        loop->requestStop();
    }
    RequestShutdown();
    // One deadline is shared by all the waits, so each loop gets only what is left. For example,
    // with 10 s in total, a first loop that takes 7 s leaves 3 s for the other two.
    const QDeadlineTimer deadline(closeTimeout_);
    // This becomes false when any loop fails to stop in time.
    loopsEnded_ = true;
    for (LoopThread* loop : Loops())
        if (!loop->waitStopped(std::chrono::milliseconds(deadline.remainingTime()))) loopsEnded_ = false;
    // A loop that outlives the close ends with the process, which then skips the writer's own end.
    FlushHistory();
    FlushAlerts();
}

void TForm3::CheckBox2Click() {
    DebugMode = CheckBox2.checked();
    logw(DebugMode ? QStringLiteral("Debug On") : QStringLiteral("Debug Off"), LogChannel::Main);
}

void TForm3::RankDataView_CheckBoxClick() {
    RankDataView_Debug = RankDataView_CheckBox.checked();
    logw(RankDataView_Debug ? QStringLiteral("RankDataView_Debug On")
                            : QStringLiteral("RankDataView_Debug Off"),
         LogChannel::Main);
}

void TForm3::webRefrechTimerTimer() {
    // The page reloads only while the check box is ticked and a browser is attached.
    if (webRefrechTimerCheck.checked() && browser_) browser_->LoadUrl(AddressEdt.text());
}

void TForm3::Label2Click() {
    const QString url = CurrentEndpoints().VendorRegionCodeUrl;
    // A configured address only ever opens a web page, never a local file or program.
    if (!url.startsWith(QLatin1String("https://")) && !url.startsWith(QLatin1String("http://"))) {
        ReportError(QStringLiteral("not a web address: ") + url);
        return;
    }
    host().OpenUrl(url);
}

}  // namespace velbrin
