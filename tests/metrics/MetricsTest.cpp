// The metrics address: a scrape over HTTP shows what the engine counted (requests answered by the
// sandbox among them), the alerts raised, the figures per keyword only when asked, and promtool finds the
// text well formed.
#include "api/BizMoney.h"
#include "api/HttpTransport.h"
#include "common/Alerts.h"
#include "common/RunCounts.h"
#include "common/SessionCredentials.h"
#include "metrics/MetricsServer.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

namespace {

using namespace velbrin;
using velbrin::metrics::MetricsSettings;
using velbrin::metrics::StartMetricsServer;

// Matches the account label written into every expected line below.
const QString kAccount = QStringLiteral("metrics-acct");

// Scrapes the port the server actually bound, which matters when it was asked for port 0.
QString Scrape(const metrics::MetricsServer& server) {
    return PlainGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(server.port()));
}

// promtool's findings on the text (empty: none) and its exit status.
std::pair<int, QString> PromtoolCheck(const QString& text) {
    QProcess promtool;
    // Channels are merged so findings printed on stderr are returned too.
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    promtool.start(QStringLiteral(PROMTOOL), {QStringLiteral("check"), QStringLiteral("metrics")});
    promtool.write(text.toUtf8());
    promtool.closeWriteChannel();
    promtool.waitForFinished(30000);
    return {promtool.exitCode(), QString::fromUtf8(promtool.readAll())};
}

class Metrics : public velbrin::testing::SandboxTest {};

TEST_F(Metrics, AScrapeShowsTheCountsAndPromtoolFindsItWellFormed) {
    signInWithIssuedTokens();
    // The login id set here is the account label the request counts are filed under.
    SessionCredentials::instance().setLoginId(kAccount);
    auto& counts = RunCounts::instance();
    const QString auth = SessionCredentials::instance().authorization();
    // Requests answered by the ad centre: one taken, one refused with 429, one to nowhere.
    ApiGet(BizMoneyUrl(), auth);
    // The sandbox answers this path with 429 from here on.
    answerStatus("/api/ncc/adgroups", 429);
    ApiGet(url("/api/ncc/adgroups"), auth);
    ApiGet(QStringLiteral("http://127.0.0.1:1/api/ncc/labels"), auth);
    counts.loopRunning(kAccount, QStringLiteral("BasicLoop"), true);
    counts.loopWait(kAccount, QStringLiteral("BasicLoop"), 10);
    // Times are milliseconds: the second pass ends at 1'700'000'012'000, shown as 1700000012 s,
    // and lasts 12'000 minus 10'000 = 2'000 ms, shown as 2 s; its 6 checked and 4 at target
    // replace the first pass's 5 and 3, while passes total 2.
    counts.passEnded(kAccount, QStringLiteral("BasicLoop"), 1'700'000'000'000, 1'700'000'002'500, 5, 3);
    counts.passEnded(kAccount, QStringLiteral("BasicLoop"), 1'700'000'010'000, 1'700'000'012'000, 6, 4);
    // Two bids sent, one of them a change: sent total 2, changed total 1.
    counts.bidSent(kAccount, true);
    counts.bidSent(kAccount, false);
    // A read of 120000 then a failed read: reads 2, failures 1, balance still 120000.
    counts.balanceRead(kAccount, 120000);
    counts.balanceRead(kAccount, std::nullopt);  // a failed read keeps the balance last read
    // One good and one failed sign-in: total 2, failures 1.
    counts.signIn(kAccount, true);
    counts.signIn(kAccount, false);
    counts.journalSize(kAccount, 2);
    // The budget reader answers 15 for this account only, the value of request_budget_per_second.
    counts.setBudgetReader([](const QString& account) -> std::optional<double> {
        return account == kAccount ? std::optional<double>(15) : std::nullopt;
    });
    AlertSource::instance().raise(AlertKind::BalanceFloor, kAccount, QStringLiteral("floor"));

    // Port 0 lets the server take any free port; false leaves the per-keyword figures off, as the
    // next test shows by passing true.
    const auto server = StartMetricsServer({QStringLiteral("127.0.0.1:0"), false});
    ASSERT_NE(server, nullptr);
    ASSERT_GT(server->port(), 0);
    const QString text = Scrape(*server);

    const QString a = QStringLiteral("account=\"metrics-acct\"");
    const QStringList expected = {
        QStringLiteral("velbrin5_loop_running{%1,loop=\"BasicLoop\"} 1").arg(a),
        QStringLiteral("velbrin5_loop_passes_total{%1,loop=\"BasicLoop\"} 2").arg(a),
        QStringLiteral("velbrin5_loop_last_pass_end_timestamp_seconds{%1,loop=\"BasicLoop\"} 1700000012")
            .arg(a),
        QStringLiteral("velbrin5_loop_last_pass_duration_seconds{%1,loop=\"BasicLoop\"} 2").arg(a),
        QStringLiteral("velbrin5_loop_wait_seconds{%1,loop=\"BasicLoop\"} 10").arg(a),
        QStringLiteral("velbrin5_keywords_checked{%1,loop=\"BasicLoop\"} 6").arg(a),
        QStringLiteral("velbrin5_keywords_at_target{%1,loop=\"BasicLoop\"} 4").arg(a),
        QStringLiteral("velbrin5_bids_sent_total{%1} 2").arg(a),
        QStringLiteral("velbrin5_bids_changed_total{%1} 1").arg(a),
        QStringLiteral("velbrin5_requests_total{%1,kind=\"GET me\",status=\"200\"} 1").arg(a),
        QStringLiteral("velbrin5_requests_total{%1,kind=\"GET labels\",status=\"none\"} 1").arg(a),
        QStringLiteral("velbrin5_requests_rate_limited_total{%1} 1").arg(a),
        QStringLiteral("velbrin5_request_duration_seconds_count{%1} 3").arg(a),
        QStringLiteral("velbrin5_request_duration_seconds_bucket{%1,le=\"+Inf\"} 3").arg(a),
        QStringLiteral("velbrin5_request_budget_per_second{%1} 15").arg(a),
        QStringLiteral("velbrin5_balance_won{%1} 120000").arg(a),
        QStringLiteral("velbrin5_balance_reads_total{%1} 2").arg(a),
        QStringLiteral("velbrin5_balance_read_failures_total{%1} 1").arg(a),
        QStringLiteral("velbrin5_sign_ins_total{%1} 2").arg(a),
        QStringLiteral("velbrin5_sign_in_failures_total{%1} 1").arg(a),
        QStringLiteral("velbrin5_bz_journal_keywords{%1} 2").arg(a),
        QStringLiteral("velbrin5_alert_raised{%1,kind=\"balance-floor\"} 1").arg(a),
        QStringLiteral("velbrin5_alert_raised{%1,kind=\"captcha\"} 0").arg(a),
    };
    // Whole lines are compared, so a value must match exactly, not merely begin the same way.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    // 429 is counted apart, never as an answer of its kind.
    EXPECT_FALSE(text.contains(QStringLiteral("status=\"429\""))) << text.toStdString();
    // No keyword figures unless asked for.
    EXPECT_FALSE(text.contains(QStringLiteral("velbrin5_keyword_"))) << text.toStdString();

    const auto [status, findings] = PromtoolCheck(text);
    EXPECT_EQ(status, 0) << findings.toStdString();
    EXPECT_TRUE(findings.trimmed().isEmpty()) << findings.toStdString();

    // Resolved, the alert shows 0 again; the loop stopped shows 0.
    AlertSource::instance().resolve(AlertKind::BalanceFloor, kAccount);
    counts.loopRunning(kAccount, QStringLiteral("BasicLoop"), false);
    const QStringList after = Scrape(*server).split(QLatin1Char('\n'));
    EXPECT_TRUE(after.contains(QStringLiteral("velbrin5_alert_raised{%1,kind=\"balance-floor\"} 0").arg(a)));
    EXPECT_TRUE(after.contains(QStringLiteral("velbrin5_loop_running{%1,loop=\"BasicLoop\"} 0").arg(a)));
}

TEST_F(Metrics, KeywordFiguresOnlyWhenAskedFor) {
    auto& counts = RunCounts::instance();
    // Rank 3, target rank 2, bid 700, as the expected lines show; recorded before a per-keyword
    // server exists, it is not kept.
    counts.keyword(kAccount, QStringLiteral("nkw-before"), {3, 2, 700});  // not asked for yet: not kept
    const auto server = StartMetricsServer({QStringLiteral("127.0.0.1:0"), true});
    ASSERT_NE(server, nullptr);
    counts.keyword(kAccount, QStringLiteral("nkw-1"), {3, 2, 700});
    // A rank of -1 and an empty bid are both taken as unknown.
    counts.keyword(kAccount, QStringLiteral("nkw-2"), {-1, 4, std::nullopt});  // rank and bid unknown
    const QString text = Scrape(*server);
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString a = QStringLiteral("account=\"metrics-acct\"");
    for (const QString& line :
         {QStringLiteral("velbrin5_keyword_rank{%1,keyword_id=\"nkw-1\"} 3").arg(a),
          QStringLiteral("velbrin5_keyword_target_rank{%1,keyword_id=\"nkw-1\"} 2").arg(a),
          QStringLiteral("velbrin5_keyword_bid_won{%1,keyword_id=\"nkw-1\"} 700").arg(a),
          QStringLiteral("velbrin5_keyword_target_rank{%1,keyword_id=\"nkw-2\"} 4").arg(a)})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    // An unknown rank or bid is left out, not shown as 0.
    EXPECT_FALSE(text.contains(QStringLiteral("velbrin5_keyword_rank{%1,keyword_id=\"nkw-2\"}").arg(a)));
    EXPECT_FALSE(text.contains(QStringLiteral("velbrin5_keyword_bid_won{%1,keyword_id=\"nkw-2\"}").arg(a)));
    EXPECT_FALSE(text.contains(QStringLiteral("nkw-before")));
    EXPECT_EQ(PromtoolCheck(text).first, 0);
}

// An empty Listen makes StartMetricsServer return nullptr; the block writes the INI before it is
// read back.
TEST(MetricsSettings, ListenIsEmptyByDefaultAndThenNothingIsServed) {
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Velbrin5.ini"));
    EXPECT_TRUE(metrics::ReadMetricsSettings(ini).listen.isEmpty());
    EXPECT_EQ(StartMetricsServer(metrics::ReadMetricsSettings(ini)), nullptr);
    {
        QSettings s(ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("Metrics/Listen"), QStringLiteral("127.0.0.1:9464"));
        s.setValue(QStringLiteral("Metrics/PerKeyword"), true);
    }
    const MetricsSettings read = metrics::ReadMetricsSettings(ini);
    EXPECT_EQ(read.listen, QStringLiteral("127.0.0.1:9464"));
    EXPECT_TRUE(read.perKeyword);
}

}  // namespace
