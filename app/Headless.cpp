/*
 * Runs the program without a window by driving the same window model the user sees. It waits for
 * the browser, then picks the account, campaign and group in their combo boxes with userSelect, so
 * each choice sets off the window's own sign-in and loading. It can then write target rank and bid
 * step into the keyword grid and save them, run BasicBidCycle the requested number of times,
 * recheck ranks and print a fixed-width table. Every failure returns through Fail, which gives
 * exit status 1. LogEcho sends the activity log to a stream through a sink that reads the
 * file-level g_echo.
 */
#include "app/Headless.h"

#include "api/Selections.h"
#include "app/TForm3.h"
#include "bidding/BasicLoop.h"
#include "bidding/GroupKeywords.h"
#include "bidding/KeywordOptions.h"
#include "bidding/RankCheck.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/Wait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTime>
#include <QTimer>
#include <string>

namespace velbrin {

namespace {

// The stream the log sink writes to. It is set by LogEcho's constructor and read by the sink
// lambda, which captures nothing, so a later LogEcho redirects the output of an earlier one too.
std::FILE* g_echo = nullptr;

// Writes UTF-8 plus a newline and flushes at once, so a reader on a pipe sees each line as soon as
// it is printed.
void Print(std::FILE* out, const QString& text) {
    std::fputs(text.toUtf8().constData(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

// Each failure path returns this: the reason on standard error with the program's prefix, and exit
// status 1.
int Fail(const QString& reason) {
    Print(stderr, QStringLiteral("Velbrin5: ") + reason);
    return 1;
}

// Keeps the event loop running until the condition holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int ms) {
    // Checks the condition before each 50 ms turn of a nested event loop, so queued signals such
    // as the browser's events are handled on this thread meanwhile. It returns true as soon as
    // done() holds, even on the first check, and false at the deadline or on a shutdown request.
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired() || ShutdownRequested()) return false;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Pads with spaces and, because truncate is true, also cuts longer text, so the columns stay
// aligned. Cut("abc", 7) gives "abc" and four spaces; a 20-character keyword in the 16-wide column
// loses its last 4.
QString Cut(const QString& text, int width) {
    return text.leftJustified(width, QLatin1Char(' '), true);
}

}  // namespace

// The sink prints entries whose view index is 0 as they are and index 3 with a "(log4) " prefix.
// It drops every other index.
LogEcho::LogEcho(std::FILE* out) {
    g_echo = out;
    ActivityLog::instance().setSink([](int logMode, const QString& line) {
        if (LogViewIndex(logMode) == 0)
            Print(g_echo, line);
        else if (LogViewIndex(logMode) == 3)
            Print(g_echo, QStringLiteral("(log4) ") + line);
    });
}

// An empty sink stops printing through g_echo once the echo's scope ends.
LogEcho::~LogEcho() {
    ActivityLog::instance().setSink({});
}

int HeadlessRun(TForm3& form, std::FILE* out) {
    const ProgramOptions& o = form.Options();
    if (o.account.isEmpty()) return Fail(QStringLiteral("--account ID is needed"));
    if (!form.browser()) return Fail(QStringLiteral("no browser"));
    if (!PumpUntil([&] { return form.browser()->Initialized(); }, 60000))
        return Fail(QStringLiteral("the browser did not start"));

    // Both index 0 and -1 (not found) are refused, so an account that matches only the combo's
    // first item is treated as not listed.
    const int accountItem = static_cast<int>(form.ID_ComboBox.items().indexOf(o.account));
    if (accountItem < 1)
        return Fail(QStringLiteral("account %1 is not in the account list of the data folder (%2)")
                        .arg(o.account, form.AccountListFilePath()));
    form.ID_ComboBox.userSelect(accountItem);  // the whole sign-in, as a choice in the window
    // Success is judged after the selection returns, from the shared credentials. A session
    // without a customer number also fails, because the campaign list is read for that number.
    const SessionCredentials& store = SessionCredentials::instance();
    if (!store.SignedIn()) return Fail(QStringLiteral("the sign-in of %1 did not give a session").arg(o.account));
    if (store.CustomerId().isEmpty())
        return Fail(QStringLiteral("signed in, but no customer number for %1").arg(o.account));
    // Without --campaign the run only reports the campaigns that the sign-in loaded into the
    // combo, and it succeeds.
    if (o.campaign.isEmpty()) {
        Print(out, QStringLiteral("signed in as %1; campaigns: %2")
                       .arg(o.account, form.Campaign_ComboBox.items().join(QStringLiteral(", "))));
        return 0;
    }

    // Index 0 is accepted here, because the campaign combo holds only campaign names.
    const int campaignItem = static_cast<int>(form.Campaign_ComboBox.items().indexOf(o.campaign));
    if (campaignItem < 0)
        return Fail(QStringLiteral("no campaign \"%1\"; there are: %2")
                        .arg(o.campaign, form.Campaign_ComboBox.items().join(QStringLiteral(", "))));
    form.Campaign_ComboBox.userSelect(campaignItem);
    const int groupItem = static_cast<int>(form.Group_ComboBox.items().indexOf(o.group));
    // The group combo's item 0 is the prompt item that ListAdgroups puts first, so a group must be
    // at index 1 or higher, and mid(1) leaves that prompt out of the listing. Selecting the group
    // loads its keywords into NextGrid1.
    if (o.group.isEmpty() || groupItem < 1)
        return Fail(QStringLiteral("no group \"%1\" in \"%2\"; there are: %3")
                        .arg(o.group, o.campaign, form.Group_ComboBox.items().mid(1).join(QStringLiteral(", "))));
    form.Group_ComboBox.userSelect(groupItem);
    if (form.NextGrid1.rowCount() == 0) return Fail(QStringLiteral("the group \"%1\" has no keywords").arg(o.group));

    if (o.targetRank > 0 || o.bidStep > 0) {
        // Saved as the group's options, so every reload of the loop keeps them.
        int set = 0;
        // The bid step goes into every row. The target rank goes only into rows whose target does
        // not parse to 1 or more, and set counts them. Example: --target-rank 5 over targets "3",
        // "", "0" writes the last two rows, so set = 2.
        for (int row = 0; row < form.NextGrid1.rowCount(); ++row) {
            if (o.bidStep > 0) form.NextGrid1.setCell(KeywordGrid::BidStep, row, QString::number(o.bidStep));
            if (o.targetRank <= 0 || form.NextGrid1.cell(KeywordGrid::TargetRank, row).trimmed().toInt() >= 1)
                continue;
            form.NextGrid1.setCell(KeywordGrid::TargetRank, row, QString::number(o.targetRank));
            ++set;
        }
        // Saved even when only the bid step changed, keyed by account and the selected group id.
        SaveKeywordOptions(form.DataFolder(), form.NextGrid1, o.account, global_nccAdgroupId.get());
        if (o.targetRank > 0)
            logw(QStringLiteral("headless: 목표순위 %1 설정 - 키워드 %2개").arg(o.targetRank).arg(set), 0);
    }

    // Any other --run value skips the cycles here but still reaches the rank recheck and the
    // summary.
    if (o.run == QLatin1String("basic")) {
        // The one-group loop's own cycle (checks, reload, pass, wait), here on this thread for a count.
        BasicLoopEnv env;
        // These callbacks tie the loop to the form. reload selects again the group held in the
        // global selections into NextGrid1, showRunning has no window to update, and a shutdown
        // request stops the cycle.
        env.settings = [&form] { return form.BasicSettings(); };
        env.currentTime = [&form] { return form.CurrentTime(); };
        env.reload = [&form] {
            select_group(global_CampaignId.get(), global_nccAdgroupId.get(), globla_groupName.get(),
                         kBasicLogMode, form.NextGrid1, form.KeywordOptionSource(kBasicLogMode));
        };
        env.showRunning = [](bool) {};
        env.stopRequested = [] { return ShutdownRequested(); };
        // Counts cycles from 1 to o.cycles and stops early on a shutdown request. The first
        // exception ends the run with status 1 and no summary.
        for (int cycle = 1; cycle <= o.cycles && !ShutdownRequested(); ++cycle) {
            logw(QStringLiteral("headless: 입찰 주기 %1/%2").arg(cycle).arg(o.cycles), 0);
            try {
                BasicBidCycle(form.NextGrid1, env);
            } catch (const std::exception& e) {
                return Fail(QStringLiteral("cycle %1 failed: %2").arg(cycle).arg(QString::fromUtf8(e.what())));
            }
        }
    }

    // The ranks the last bids earned: one more rank check per keyword that is bid.
    for (int row = 0; row < form.NextGrid1.rowCount(); ++row) {
        // A row is rechecked only when some --run was given, its target is 1 to 15 and its status
        // is ELIGIBLE.
        const int target = form.NextGrid1.cell(KeywordGrid::TargetRank, row).trimmed().toInt();
        if (!o.run.isEmpty() && target >= 1 && target <= 15 &&
            form.NextGrid1.cell(KeywordGrid::Status, row) == QLatin1String("ELIGIBLE"))
            CheckRank(form.NextGrid1, row, kBasicLogMode);
    }
    Print(out, QString());
    // The heading shows 0 cycles when no --run was given, otherwise the requested count.
    Print(out, QStringLiteral("== summary: %1 / %2 / %3, %4 cycle(s) ==")
                   .arg(o.account, o.campaign, o.group)
                   .arg(o.run.isEmpty() ? 0 : o.cycles));
    Print(out, Cut(QStringLiteral("keyword"), 16) + QStringLiteral(" device  target  rank    bid"));
    for (const QStringList& row : form.NextGrid1.rows()) {
        // row.value returns an empty string for a column a short row lacks, so a short row prints
        // blanks instead of failing.
        Print(out, Cut(row.value(KeywordGrid::Keyword), 16) + QLatin1Char(' ') +
                       Cut(row.value(KeywordGrid::Device), 7) + QLatin1Char(' ') +
                       Cut(row.value(KeywordGrid::TargetRank), 7) + QLatin1Char(' ') +
                       Cut(row.value(KeywordGrid::CurrentRank), 7) + QLatin1Char(' ') + row.value(KeywordGrid::BidAmt));
    }
    // Reaching here counts as success, even when the cycles ended early on a shutdown request.
    return 0;
}

int AddAccountFromStream(TForm3& form, const QString& id, const QString& kind, std::FILE* in) {
    std::string password;
    // Reads one password line byte by byte, up to a newline or the end of input. An empty input
    // gives an empty password, which is passed on as it is.
    for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) password.push_back(static_cast<char>(c));
    // Dropping a trailing carriage return makes a line ending in CRLF give the same password as
    // one ending in LF.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    // The list is loaded first so that the window's add handler writes onto the existing rows.
    // Then id, password and kind go into the fields a user would fill, and kind "1" checks the
    // login box.
    form.LoadAccountListQuietly();
    form.Edit4.setText(id);
    form.Edit5.setText(QString::fromStdString(password));
    form.loginCheckBox.setChecked(kind == QLatin1String("1"));
    try {
        form.Button12Click();
    } catch (const std::exception& e) {
        // The password field is cleared on both paths, failure here and success below, so it does
        // not stay in the form.
        form.Edit5.setText(QString());
        return Fail(QStringLiteral("the account list could not be saved: ") + QString::fromUtf8(e.what()));
    }
    form.Edit5.setText(QString());
    Print(stdout, QStringLiteral("account %1 added to %2").arg(id, form.AccountListFilePath()));
    return 0;
}

}  // namespace velbrin
