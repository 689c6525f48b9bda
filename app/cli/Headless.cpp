#include "app/cli/Headless.h"

#include "app/cli/ServiceCredential.h"

#include "app/model/Selections.h"
#include "app/model/TForm3.h"
#include "bidding/BasicLoop.h"
#include "bidding/GroupKeywords.h"
#include "bidding/GroupLoop.h"
#include "bidding/KeywordOptions.h"
#include "bidding/RankCheck.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/Wait.h"
#include "favorites/FavoriteTables.h"
#include "favorites/KeywordOnOff.h"
#include "favorites/LabelLoop.h"
#include "favorites/LabelRecords.h"
#include "history/HistoryCsv.h"
#include "history/HistoryStore.h"
#include "history/HistorySummary.h"
#include "history/HistoryWriter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

namespace velbrin {

namespace {

void Print(std::FILE* out, const QString& text) {
    std::fputs(text.toUtf8().constData(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

int Fail(const QString& reason) {
    Print(stderr, QStringLiteral("Velbrin5: ") + reason);
    return 1;
}

// A stop (SIGTERM, SIGINT) that came before anything was bid ends the run as asked: not a failure.
int StoppedBeforeTheRun() {
    Print(stderr, QStringLiteral("Velbrin5: stopped before the run began"));
    return 0;
}

// What the command line asked for cannot be done (a name that does not exist, an option missing): the
// status of a bad command line, naming the option, so that a scheduled job does not pass for a run.
int Refuse(const char* option, const QString& reason) {
    Print(stderr, QStringLiteral("Velbrin5: ") + QLatin1String(option) + QStringLiteral(": ") + reason);
    return 2;
}

// Keeps the event loop running until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired() || ShutdownRequested()) return false;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Columns on a terminal: a Hangul syllable or another wide character takes two cells.
int CellsOf(char32_t c) {
    const bool wide =
        (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

}  // namespace

int DisplayWidth(const QString& text) {
    int cells = 0;
    for (char32_t c : text.toUcs4()) cells += CellsOf(c);
    return cells;
}

QString FitToCells(const QString& text, int width) {
    QString fitted;
    int cells = 0;
    for (char32_t c : text.toUcs4()) {
        if (cells + CellsOf(c) > width) break;
        cells += CellsOf(c);
        fitted += QString::fromUcs4(&c, 1);
    }
    return fitted + QString(width - cells, QLatin1Char(' '));
}

namespace {

QString Cut(const QString& text, int width) {
    return FitToCells(text, width);
}

// The device a row is bid on: an empty cell is bid on PC.
QString DeviceOf(const QString& cell) {
    return cell.trimmed().isEmpty() ? QStringLiteral("PC") : cell.trimmed();
}

// The ranks the last bids earned: one more rank check per keyword that is bid.
void CheckRanksOfBidKeywords(KeywordGrid& table, LogChannel logMode) {
    for (int row = 0; row < table.rowCount(); ++row) {
        const int target = table.cell(KeywordGrid::TargetRank, row).trimmed().toInt();
        if (target >= 1 && target <= 15 && table.cell(KeywordGrid::Status, row) == QLatin1String("ELIGIBLE"))
            CheckRank(table, row, logMode);
    }
}

// One line per keyword: its text, device, the run's progress (the check that first found it at the
// target, the time it stood there, its last bid in the history), then its target, rank and bid now.
void PrintKeywords(std::FILE* out, const KeywordGrid& table,
                   const std::map<QString, KeywordProgress>& progress) {
    Print(out, Cut(QStringLiteral("keyword"), 16) +
                   QStringLiteral(" device  reached  at-target  last-bid  target  rank    bid"));
    for (const QStringList& row : table.rows()) {
        const auto p = progress.find(row.value(KeywordGrid::KeywordId));
        const bool known = p != progress.end();
        const QString reached = known && p->second.checksToTarget > 0
                                    ? QString::number(p->second.checksToTarget)
                                    : QStringLiteral("-");
        const QString atTarget =
            known ? QStringLiteral("%1s").arg(p->second.msAtTarget / 1000) : QStringLiteral("-");
        const QString lastBid =
            known && p->second.lastBid ? QString::number(*p->second.lastBid) : QStringLiteral("-");
        Print(out, Cut(row.value(KeywordGrid::Keyword), 16) + QLatin1Char(' ') +
                       Cut(DeviceOf(row.value(KeywordGrid::Device)), 7) + QLatin1Char(' ') + Cut(reached, 8) +
                       QLatin1Char(' ') + Cut(atTarget, 10) + QLatin1Char(' ') + Cut(lastBid, 9) +
                       QLatin1Char(' ') + Cut(row.value(KeywordGrid::TargetRank), 7) + QLatin1Char(' ') +
                       Cut(row.value(KeywordGrid::CurrentRank), 7) + QLatin1Char(' ') +
                       row.value(KeywordGrid::BidAmt));
    }
}

// Per keyword of the run's history (by keyword id): the rank checks it took to reach the target, the
// time it stood at the target and its last bid. Empty without a history.
std::map<QString, KeywordProgress> RunProgress(TForm3& form, std::int64_t sinceMs) {
    std::map<QString, KeywordProgress> out;
    HistoryWriter* writer = form.History();
    if (!writer) return out;
    using namespace std::chrono_literals;
    if (!writer->flush(30s)) logw(QStringLiteral("headless: 입찰기록 저장 대기 시간 초과"), LogChannel::Main);
    const auto store = HistoryStore::OpenToRead(writer->path());
    if (!store) return out;
    for (KeywordProgress& p : SummarizeKeywords(
             store->select({.account = SessionCredentials::instance().login_id(), .sinceMs = sinceMs})))
        out[p.keywordId] = std::move(p);
    return out;
}

// --target-rank and --bid-step on the table's keywords, saved as the group's options so that every
// reload of a loop keeps them, and logged (with the table's name when the run has several).
void SetRunOptions(const ProgramOptions& o, const QString& dataFolder, KeywordGrid& table,
                   const QString& groupId, const QString& tableName = {}) {
    if (o.targetRank <= 0 && o.bidStep <= 0) return;
    int set = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        if (o.bidStep > 0) table.setCell(KeywordGrid::BidStep, row, QString::number(o.bidStep));
        if (o.targetRank <= 0 || table.cell(KeywordGrid::TargetRank, row).trimmed().toInt() >= 1) continue;
        table.setCell(KeywordGrid::TargetRank, row, QString::number(o.targetRank));
        ++set;
    }
    SaveKeywordOptions(dataFolder, table, o.account, groupId);
    if (o.targetRank <= 0) return;
    const QString named =
        tableName.isEmpty() ? QString() : QLatin1Char('[') + tableName + QStringLiteral("] ");
    logw(QStringLiteral("headless: %1목표순위 %2 설정 - 키워드 %3개").arg(named).arg(o.targetRank).arg(set),
         LogChannel::Main);
}

// A loop's cycles on this thread: --cycles of them, or with 0 until the run is stopped. `name` is the
// loop's word in the log ("입찰", "그룹 입찰", "즐겨찾기 입찰"), `unit` the cycle's in a failure.
struct CycleRun {
    int done = 0;     // cycles begun
    QString failure;  // not empty: the cycle that threw, and why
};
CycleRun RunCycles(int cycles, const QString& name, const char* unit, const std::function<void()>& cycle) {
    CycleRun run;
    for (int n = 1; (cycles == 0 || n <= cycles) && !ShutdownRequested(); ++n) {
        logw(cycles > 0 ? QStringLiteral("headless: %1 주기 %2/%3").arg(name).arg(n).arg(cycles)
                        : QStringLiteral("headless: %1 주기 %2 (중지할 때까지)").arg(name).arg(n),
             LogChannel::Main);
        run.done = n;
        try {
            cycle();
        } catch (const std::exception& e) {
            run.failure = QStringLiteral("%1 %2 failed: %3")
                              .arg(QLatin1String(unit))
                              .arg(n)
                              .arg(QString::fromUtf8(e.what()));
            return run;
        }
    }
    if (ShutdownRequested())
        logw(QStringLiteral("headless: 중지됨 - 주기 %1회 실행").arg(run.done), LogChannel::Main);
    return run;
}

// The ranks the last bids earned, unless the run was stopped: then the table shows the pass's own.
void CheckRanksUnlessStopped(KeywordGrid& table, LogChannel logMode) {
    if (!ShutdownRequested()) CheckRanksOfBidKeywords(table, logMode);
}

// The named groups become the bid-group list (saved as the page saves it), the list is swept --cycles
// times, and every group's keywords are printed.
int HeadlessMultiRun(TForm3& form, std::FILE* out, std::int64_t sinceMs) {
    const ProgramOptions& o = form.Options();
    // Every name is checked before anything is bid.
    std::vector<QStringList> chosen;
    const auto all = form.NextGrid4.rows();
    for (const QString& name : o.groups) {
        const auto found = std::find_if(all.begin(), all.end(), [&](const QStringList& row) {
            return row.value(GroupTable::CampaignName) + QLatin1Char('/') +
                       row.value(GroupTable::GroupName) ==
                   name;
        });
        if (found == all.end()) {
            QStringList known;
            for (const QStringList& row : all)
                known << row.value(GroupTable::CampaignName) + QLatin1Char('/') +
                             row.value(GroupTable::GroupName);
            return Refuse("--groups", QStringLiteral("no group \"%1\" (CAMPAIGN/GROUP); there are: %2")
                                          .arg(name, known.join(QStringLiteral("; "))));
        }
        chosen.push_back(*found);
    }
    {
        auto held = form.NextGrid5.hold();
        form.NextGrid5.clear();
        for (const QStringList& source : chosen) {
            QStringList row = source;
            row[GroupTable::Selected] = QStringLiteral("False");
            row << QString();  // Note
            form.NextGrid5.addRow(row);
        }
    }
    form.Button7Click();
    form.Multi_BasicCheckBox.setChecked(o.defaults);

    if (o.targetRank > 0 || o.bidStep > 0) {
        for (const QStringList& g : chosen) {
            select_group_multi(g[GroupTable::CampaignId], g[GroupTable::CampaignName],
                               g[GroupTable::AdgroupId], g[GroupTable::GroupName], LogChannel::Basic,
                               form.NextGrid3, form.KeywordOptionSource(LogChannel::Basic));
            SetRunOptions(o, form.DataFolder(), form.NextGrid3, g[GroupTable::AdgroupId],
                          g[GroupTable::GroupName]);
        }
    }

    // The multi-group loop's sweeps (checks, reload, pass and wait per group), here on this thread.
    GroupLoopEnv env;
    env.settings = [&form] { return form.MultiSettings(); };
    env.currentTime = [&form] { return form.CurrentTime(); };
    env.options = [&form] { return form.KeywordOptionSource(LogChannel::MultiGroup); };
    env.showRunning = [](bool) {};
    env.stopRequested = [] { return ShutdownRequested(); };
    const CycleRun run = RunCycles(o.cycles, QStringLiteral("그룹 입찰"), "sweep",
                                   [&] { MultiBidSweep(form.NextGrid5, form.NextGrid3, env); });
    if (!run.failure.isEmpty()) return Fail(run.failure);

    Print(out, QString());
    Print(out, QStringLiteral("== summary: %1, %2 group(s), %3 sweep(s) ==")
                   .arg(o.account)
                   .arg(chosen.size())
                   .arg(run.done));
    const auto progress = RunProgress(form, sinceMs);
    for (const QStringList& g : chosen) {
        select_group_multi(g[GroupTable::CampaignId], g[GroupTable::CampaignName], g[GroupTable::AdgroupId],
                           g[GroupTable::GroupName], LogChannel::MultiGroup, form.NextGrid3,
                           form.KeywordOptionSource(LogChannel::MultiGroup));
        CheckRanksUnlessStopped(form.NextGrid3, LogChannel::MultiGroup);
        Print(out, QStringLiteral("-- %1/%2 --").arg(g[GroupTable::CampaignName], g[GroupTable::GroupName]));
        PrintKeywords(out, form.NextGrid3, progress);
    }
    return 0;
}

// --switch: every keyword of the chosen group off or on, and what became of each.
int HeadlessSwitch(TForm3& form, std::FILE* out) {
    const ProgramOptions& o = form.Options();
    const std::vector<SwitchRow> rows = SwitchRowsOf(form.NextGrid1);
    const SwitchOutcome outcome = SwitchKeywords(rows, o.switchTo, LogChannel::KeywordSwitch);
    Print(out, QString());
    Print(out,
          QStringLiteral("== summary: %1 / %2 / %3, switch %4: %5 of %6 keyword(s) switched, %7 failed ==")
              .arg(o.account, o.campaign, o.group, o.switchTo)
              .arg(outcome.switched.size())
              .arg(rows.size())
              .arg(outcome.failures()));
    for (const SwitchRow& row : outcome.unsent)
        Print(out, QStringLiteral("not sent: ") + Cut(row.keyword, 16) + QLatin1Char(' ') + row.keywordId);
    for (const SwitchRow& row : outcome.failed)
        Print(out, QStringLiteral("failed: ") + Cut(row.keyword, 16) + QLatin1Char(' ') + row.keywordId);
    if (outcome.ok()) return 0;
    return Fail(QStringLiteral("switch %1 failed for %2 of %3 keyword(s)")
                    .arg(o.switchTo)
                    .arg(outcome.failures())
                    .arg(rows.size()));
}

// The slots are filled from the labels, the named ones (default: every filled one) are ticked and get
// the run's options, the favorites loop runs --cycles passes, and every filled slot is printed.
int HeadlessFavoritesRun(TForm3& form, std::FILE* out, std::int64_t sinceMs) {
    const ProgramOptions& o = form.Options();
    try {
        if (!ReloadFavorites(form.Favorites(), LogChannel::Favorites))
            return Fail(QStringLiteral("the favorites could not be reloaded"));
    } catch (const std::exception& e) {
        return Fail(QStringLiteral("the labels could not be read: ") + QString::fromUtf8(e.what()));
    }
    const int filled = static_cast<int>(std::min<std::size_t>(LabelList.size(), kFavoriteSlots));
    QList<int> chosen;  // 0-based
    for (int slot : o.favoriteSlots) {
        if (slot > filled)
            return Refuse("--slots",
                          QStringLiteral("favorite slot %1 has no label; the account has %2 label(s)")
                              .arg(slot)
                              .arg(LabelList.size()));
        chosen << slot - 1;
    }
    if (o.favoriteSlots.isEmpty())
        for (int slot = 0; slot < filled; ++slot) chosen << slot;
    for (int slot = 0; slot < kFavoriteSlots; ++slot)
        form.FavoriteCheckBox(slot)->setChecked(chosen.contains(slot));

    if (o.targetRank > 0 || o.bidStep > 0) {
        for (int slot : chosen)
            SetRunOptions(o, form.DataFolder(), *form.FavoriteGrid(slot),
                          LabelIdAtIndex(slot, LogChannel::Favorites),
                          form.NxPageControl2.items().value(slot));
    }

    // The favorites loop's passes (reload, slots, pause), here on this thread; the last one ends as a
    // stopped loop's pass does, without the pause.
    int pass = 0;
    LabelLoopEnv env = form.FavoritesLoopEnv();
    env.stopWanted = [&] { return (o.cycles > 0 && pass >= o.cycles) || ShutdownRequested(); };
    env.showRunning = [](bool) {};
    const CycleRun run = RunCycles(o.cycles, QStringLiteral("즐겨찾기 입찰"), "pass", [&] {
        ++pass;
        LabelLoopRunMain(env);
    });
    if (!run.failure.isEmpty()) return Fail(run.failure);

    Print(out, QString());
    Print(out, QStringLiteral("== summary: %1, favorites, %2 slot(s) bid, %3 pass(es) ==")
                   .arg(o.account)
                   .arg(chosen.size())
                   .arg(run.done));
    // The labels as the last pass read them: labels removed during the run have no slot any more.
    const auto labels = LabelList.snapshot();
    const auto progress = RunProgress(form, sinceMs);
    const int shown = static_cast<int>(std::min<std::size_t>(labels->size(), kFavoriteSlots));
    for (int slot = 0; slot < shown; ++slot) {
        KeywordGrid& table = *form.FavoriteGrid(slot);
        if (chosen.contains(slot)) CheckRanksUnlessStopped(table, LogChannel::Favorites);
        Print(out, QStringLiteral("-- slot %1: %2 (%3)%4 --")
                       .arg(slot + 1)
                       .arg((*labels)[static_cast<size_t>(slot)].name,
                            (*labels)[static_cast<size_t>(slot)].nccLabelId,
                            chosen.contains(slot) ? QStringLiteral(", bid") : QString()));
        PrintKeywords(out, table, progress);
    }
    return 0;
}

}  // namespace

LogEcho::LogEcho(std::FILE* out) {
    ActivityLog::instance().setSink([out](int logMode, const QString& line) {
        // the first view's lines as they are, the others marked with their view
        const int view = LogViewIndex(logMode);
        if (view == 0)
            Print(out, line);
        else if (view >= 1 && view <= 3)
            Print(out, QStringLiteral("(log%1) ").arg(view + 1) + line);
    });
}

LogEcho::~LogEcho() {
    ActivityLog::instance().setSink({});
}

int RefuseBeforeTheBrowser(TForm3& form) {
    const ProgramOptions& o = form.Options();
    if (o.account.isEmpty()) return Refuse("--account", QStringLiteral("an account ID is needed"));
    if (o.run.isEmpty() && o.switchTo.isEmpty() && !o.list)
        return Refuse("--headless", QStringLiteral("nothing to do: give --run, --switch or --list"));
    if (form.NextGrid_IDLIST.rowCount() == 0) form.LoadAccountListQuietly();
    // A service's password from systemd's credentials adds or updates its account first, so that the
    // account it names is in the list before the run looks for it.
    const CredentialResult credential =
        StoreServiceCredential(form, o.account, qEnvironmentVariable("CREDENTIALS_DIRECTORY"));
    if (credential.outcome == CredentialOutcome::Failed)
        return Refuse("$CREDENTIALS_DIRECTORY/password", credential.message);
    if (!credential.message.isEmpty()) Print(stdout, credential.message);
    for (const QStringList& row : form.NextGrid_IDLIST.rows()) {
        if (row.value(AccountTable::AccountId) != o.account) continue;
        // A stored password the key cannot open is said as such, never tried as an empty one.
        if (row.value(AccountTable::AccountPassword).isEmpty() &&
            HasUnreadablePassword(form.NextGrid_IDLIST, o.account))
            return Fail(QStringLiteral("the stored password of %1 cannot be read: %2")
                            .arg(o.account, form.NextGrid_IDLIST.unreadableCause()));
        return 0;
    }
    return Refuse("--account", QStringLiteral("account %1 is not in the account list of the data folder (%2)")
                                   .arg(o.account, form.AccountListFilePath()));
}

int HeadlessRun(TForm3& form, std::FILE* out) {
    const ProgramOptions& o = form.Options();
    if (const int refused = RefuseBeforeTheBrowser(form)) return refused;

    if (!form.browser()) return Fail(QStringLiteral("no browser"));
    form.setReleaseBrowserBetweenSignIns(true);
    if (!PumpUntil([&] { return form.browser()->Initialized(); }, 60000))
        return ShutdownRequested() ? StoppedBeforeTheRun()
                                   : Fail(QStringLiteral("the browser did not start"));

    const int accountItem = static_cast<int>(form.ID_ComboBox.items().indexOf(o.account));
    if (accountItem < 1)
        return Refuse("--account",
                      QStringLiteral("account %1 is not in the account list of the data folder (%2)")
                          .arg(o.account, form.AccountListFilePath()));
    form.ID_ComboBox.userSelect(accountItem);  // the whole sign-in, as a choice in the window
    const SessionCredentials& store = SessionCredentials::instance();
    if (ShutdownRequested()) return StoppedBeforeTheRun();
    if (!store.SignedIn())
        return Fail(QStringLiteral("the sign-in of %1 did not give a session").arg(o.account));
    if (store.CustomerId().isEmpty())
        return Fail(QStringLiteral("signed in, but no customer number for %1").arg(o.account));
    const std::int64_t runStart = CurrentClock().now().toMSecsSinceEpoch();
    if (o.run == QLatin1String("multi")) return HeadlessMultiRun(form, out, runStart);
    if (o.run == QLatin1String("favorites")) return HeadlessFavoritesRun(form, out, runStart);
    if (o.campaign.isEmpty() && !o.list)
        return Refuse("--campaign", QStringLiteral("the run needs --campaign NAME and --group NAME"));
    if (o.campaign.isEmpty()) {
        Print(out, QStringLiteral("signed in as %1; campaigns: %2")
                       .arg(o.account, form.Campaign_ComboBox.items().join(QStringLiteral(", "))));
        return 0;
    }

    const int campaignItem = static_cast<int>(form.Campaign_ComboBox.items().indexOf(o.campaign));
    if (campaignItem < 0)
        return Refuse("--campaign",
                      QStringLiteral("no campaign \"%1\"; there are: %2")
                          .arg(o.campaign, form.Campaign_ComboBox.items().join(QStringLiteral(", "))));
    form.Campaign_ComboBox.userSelect(campaignItem);
    const int groupItem = static_cast<int>(form.Group_ComboBox.items().indexOf(o.group));
    if (o.group.isEmpty() || groupItem < 1)
        return Refuse("--group", QStringLiteral("no group \"%1\" in \"%2\"; there are: %3")
                                     .arg(o.group, o.campaign,
                                          form.Group_ComboBox.items().mid(1).join(QStringLiteral(", "))));
    form.Group_ComboBox.userSelect(groupItem);
    if (form.NextGrid1.rowCount() == 0)
        return Fail(QStringLiteral("the group \"%1\" has no keywords").arg(o.group));

    if (!o.switchTo.isEmpty()) return HeadlessSwitch(form, out);

    SetRunOptions(o, form.DataFolder(), form.NextGrid1, global_nccAdgroupId.get());

    CycleRun run;
    if (o.run == QLatin1String("basic")) {
        // The one-group loop's own cycle (checks, reload, pass, wait), here on this thread.
        BasicLoopEnv env;
        env.settings = [&form] { return form.BasicSettings(); };
        env.currentTime = [&form] { return form.CurrentTime(); };
        env.reload = [&form] { form.ReloadChosenGroup(); };
        env.showRunning = [](bool) {};
        env.stopRequested = [] { return ShutdownRequested(); };
        run =
            RunCycles(o.cycles, QStringLiteral("입찰"), "cycle", [&] { BasicBidCycle(form.NextGrid1, env); });
        if (!run.failure.isEmpty()) return Fail(run.failure);
    }

    if (!o.run.isEmpty()) CheckRanksUnlessStopped(form.NextGrid1, LogChannel::Basic);
    Print(out, QString());
    Print(out, QStringLiteral("== summary: %1 / %2 / %3, %4 cycle(s) ==")
                   .arg(o.account, o.campaign, o.group)
                   .arg(run.done));
    PrintKeywords(out, form.NextGrid1,
                  o.run.isEmpty() ? std::map<QString, KeywordProgress>{} : RunProgress(form, runStart));
    return 0;
}

int ExportHistory(const QString& dataFolder, const ProgramOptions& options, std::FILE* out) {
    const QString path = QDir(dataFolder).filePath(kHistoryFileName);
    const auto store = HistoryStore::OpenToRead(path);
    if (!store) return Fail(QStringLiteral("no history in the data folder (%1)").arg(path));
    HistoryFilter filter;
    filter.account = options.account;
    if (options.since.isValid()) filter.sinceMs = options.since.toMSecsSinceEpoch();
    // A query that fails (no database, a damaged page, an I/O error) writes nothing: a short file would
    // pass for the whole history.
    const auto rows = store->query(filter);
    if (!rows) return Fail(QStringLiteral("the history could not be read (%1)").arg(path));
    try {
        WriteHistoryCsv(options.exportHistory, *rows);
    } catch (const std::exception& e) {
        return Fail(QStringLiteral("the history could not be written: ") + QString::fromUtf8(e.what()));
    }
    Print(out, QStringLiteral("%1 row(s) written to %2").arg(rows->size()).arg(options.exportHistory));
    return 0;
}

std::string ReadPasswordLine(std::FILE* in) {
#ifdef Q_OS_UNIX
    const int fd = ::fileno(in);
    termios saved{};
    const bool terminal = ::isatty(fd) && ::tcgetattr(fd, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
        std::fputs("password: ", stderr);
        std::fflush(stderr);
    }
#endif
    std::string password;
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in))
        password.push_back(static_cast<char>(c));
    if (!password.empty() && password.back() == '\r') password.pop_back();
#ifdef Q_OS_UNIX
    if (terminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
#endif
    return password;
}

int AddAccountFromStream(TForm3& form, const QString& id, const QString& kind, std::FILE* in) {
    const QString password = QString::fromStdString(ReadPasswordLine(in));
    // An empty password would only fail each sign-in later, with nothing saying why.
    if (password.isEmpty())
        return Fail(QStringLiteral("no password given for %1: nothing was saved").arg(id));
    form.LoadAccountListQuietly();
    // The sign-in takes the first row of an id: a second row would never be used, so that row is replaced.
    AccountTable& list = form.NextGrid_IDLIST;
    int row = -1;
    for (int r = 0; r < list.rowCount() && row < 0; ++r)
        if (list.cell(AccountTable::AccountId, r) == id) row = r;
    try {
        if (row >= 0) {
            list.setCell(AccountTable::AccountPassword, row, password);
            list.setCell(AccountTable::LoginKind, row, kind);
            form.SaveAccountListFile();
        } else {
            form.Edit4.setText(id);
            form.Edit5.setText(password);
            form.loginCheckBox.setChecked(kind == QLatin1String("1"));
            form.Button12Click();
        }
    } catch (const std::exception& e) {
        form.Edit5.setText(QString());
        return Fail(QStringLiteral("the account list could not be saved: ") + QString::fromUtf8(e.what()));
    }
    form.Edit5.setText(QString());
    Print(stdout, QStringLiteral("account %1 %2 %3")
                      .arg(id, row >= 0 ? QStringLiteral("replaced in") : QStringLiteral("added to"),
                           form.AccountListFilePath()));
    return 0;
}

}  // namespace velbrin
