// A headless run with [Metrics] Listen set, scraped by a real Prometheus server on loopback (one-second
// scrape interval, its own storage): Prometheus' HTTP API shows the run's passes counted and its keywords
// at target, and promtool finds a scrape of the run well formed.
#include "api/HttpTransport.h"
#include "sandbox/Sandbox.h"
#include "tests/support/StdText.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <csignal>
#include <nlohmann/json.hpp>
#include <optional>

using velbrin::testing::Q;

namespace {

using namespace velbrin;

// The two channel aliases on which every keyword's rivals are given bids, so the run sees a market
// on both.
constexpr const char* kPc = "naver.search.pc.pl";
constexpr const char* kMobile = "mnaver.tab.m.all";
// Passed as --target-rank: with rivals at 900, 700 and 600 and each keyword bid 800, only one bid
// stands above, so every biddable keyword is already at rank 2 and should be counted at target.
constexpr int kTarget = 2;
const QString kCampaign = QStringLiteral("파워링크#1 쇼핑몰");
const QString kGroup = QStringLiteral("의류 메인");

// A loopback port free just now.
int FreePort() {
    // Binding the zero-initialised port asks the kernel for any free loopback port, which
    // getsockname then reads back; 0 is returned when bind or getsockname fails, so callers assert
    // a positive port.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

// Each test gets a started sandbox and a temporary home that holds the program's data and config,
// Prometheus' configuration and its storage, so nothing survives the test; a Prometheus left
// running is stopped in TearDown.
class MetricsScrape : public ::testing::Test {
  protected:
    sandbox::Server server;
    QTemporaryDir home;
    QString dataDir;
    QProcess prometheus;
    int prometheusPort = 0;

    void SetUp() override {
        // Ignoring SIGPIPE keeps the test process alive if it writes to a child's stdin or a
        // socket whose reader has already gone.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(home.isValid());
        dataDir = home.filePath(QStringLiteral("data"));
    }
    void TearDown() override {
        // A polite terminate gets up to 20 s; only then is the process killed and given 5 s more
        // to be reaped.
        if (prometheus.state() != QProcess::NotRunning) {
            prometheus.terminate();
            if (!prometheus.waitForFinished(20000)) prometheus.kill();
            prometheus.waitForFinished(5000);
        }
        server.stop();
    }

    void Prepare(QProcess& process) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // HOME and XDG_CONFIG_HOME point into the temporary home so the program reads and writes
        // no settings outside it.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), home.path());
        process.setProcessEnvironment(env);
    }

    // Prometheus scraping the target every second, its storage in the temporary home.
    void StartPrometheus(int targetPort) {
        // Prometheus' own port is picked here; the target port it scrapes is the run's metrics
        // address, written into the configuration below.
        prometheusPort = FreePort();
        ASSERT_GT(prometheusPort, 0);
        const QString config = home.filePath(QStringLiteral("prometheus.yml"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // YAML indentation is significant here; the one-second scrape interval gives several
        // samples even from a short two-cycle run.
        file.write(QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                  "scrape_configs:\n  - job_name: velbrin5\n    static_configs:\n"
                                  "      - targets: ['127.0.0.1:%1']\n")
                       .arg(targetPort)
                       .toUtf8());
        file.close();
        prometheus.setProcessChannelMode(QProcess::MergedChannels);
        // The storage path lies inside the temporary home and the web address on loopback, so the
        // server's API is reachable only from this machine.
        prometheus.start(QStringLiteral(PROMETHEUS_PROGRAM),
                         {QStringLiteral("--config.file=") + config,
                          QStringLiteral("--storage.tsdb.path=") + home.filePath(QStringLiteral("tsdb")),
                          QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort)});
        ASSERT_TRUE(prometheus.waitForStarted(10000));
        QDeadlineTimer deadline(60000);
        // Polls /-/ready every 200 ms until the body says Ready, failing with Prometheus' merged
        // output if 60 s pass or the process exits first.
        while (!PlainGet(PrometheusUrl(QStringLiteral("/-/ready"))).contains(QStringLiteral("Ready"))) {
            ASSERT_FALSE(deadline.hasExpired()) << prometheus.readAll().toStdString();
            ASSERT_NE(prometheus.state(), QProcess::NotRunning) << prometheus.readAll().toStdString();
            QThread::msleep(200);
        }
    }
    QString PrometheusUrl(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(prometheusPort).arg(path);
    }
    // The one value of an instant query; none when the answer holds no series.
    std::optional<double> Query(const QString& promql) const {
        // The PromQL is percent-encoded because its braces, quotes and brackets cannot stand raw
        // in a query string.
        const QString answer = PlainGet(PrometheusUrl(QStringLiteral("/api/v1/query?query=") +
                                                      QString::fromUtf8(QUrl::toPercentEncoding(promql))));
        // Parsing with no callback and exceptions off yields a discarded value on malformed JSON
        // instead of throwing, which is caught on the next line.
        const auto doc = nlohmann::json::parse(answer.toStdString(), nullptr, false);
        if (doc.is_discarded() || doc.value("status", "") != "success") {
            ADD_FAILURE() << promql.toStdString() << ": " << answer.toStdString();
            return std::nullopt;
        }
        const auto& result = doc["data"]["result"];
        // Zero series, or more than one, gives nullopt, so a selector that matches several series
        // is never silently summed or picked.
        if (result.size() != 1) return std::nullopt;
        // Prometheus writes an instant sample as [timestamp, "value"] with the value as a string,
        // hence stod on the second element.
        return std::stod(result[0]["value"][1].get<std::string>());
    }
};

TEST_F(MetricsScrape, PrometheusSeesThePassesAndTheKeywordsAtTarget) {
    // The market: every keyword of the group is bid for rank 2 already, on both channels.
    const auto group = server.groupNamed(kGroup.toStdString());
    ASSERT_TRUE(group.has_value());
    // Only eligible, unlocked keywords are priced and counted; biddable is the number the run
    // should report as checked and at target.
    int biddable = 0;
    for (const auto& k : server.keywords(group->id)) {
        if (k.status != "ELIGIBLE" || k.userLock) continue;
        for (const char* channel : {kPc, kMobile})
            server.setCompetitorBids(k.keyword, channel, "", {900, 700, 600});
        ASSERT_TRUE(server.setKeywordBid(k.id, 800));
        ++biddable;
    }
    ASSERT_GT(biddable, 0);

    // The account, added as the user adds it; then the metrics address in the data folder's settings.
    QProcess add;
    // The account is added through the program's own command line, with the password fed on stdin
    // and the channel closed so the program sees end of input.
    Prepare(add);
    add.start(QStringLiteral(VELBRIN5_PROGRAM),
              {QStringLiteral("--data-dir"), dataDir, QStringLiteral("--add-account"),
               Q(sandbox::kAdvertiserLoginId), QStringLiteral("0")});
    ASSERT_TRUE(add.waitForStarted(10000));
    add.write(QByteArray(sandbox::kAdvertiserPassword) + '\n');
    add.closeWriteChannel();
    ASSERT_TRUE(add.waitForFinished(60000));
    ASSERT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    const int metricsPort = FreePort();
    ASSERT_GT(metricsPort, 0);
    {
        QSettings ini(QDir(dataDir).filePath(QStringLiteral("Velbrin5.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Metrics/Listen"), QStringLiteral("127.0.0.1:%1").arg(metricsPort));
    }
    StartPrometheus(metricsPort);
    // StartPrometheus asserts inside a void helper, which only leaves the helper; HasFatalFailure
    // stops the test itself.
    if (HasFatalFailure()) return;

    QProcess run;
    Prepare(run);
    // Two cycles make two passes, the count the Prometheus query expects below.
    run.start(
        QStringLiteral(VELBRIN5_PROGRAM),
        {QStringLiteral("--headless"), QStringLiteral("--data-dir"), dataDir, QStringLiteral("--sandbox"),
         Q(server.baseUrl()), QStringLiteral("--account"), Q(sandbox::kAdvertiserLoginId),
         QStringLiteral("--campaign"), kCampaign, QStringLiteral("--group"), kGroup,
         QStringLiteral("--target-rank"), QString::number(kTarget), QStringLiteral("--run"),
         QStringLiteral("basic"), QStringLiteral("--cycles"), QStringLiteral("2")});
    ASSERT_TRUE(run.waitForStarted(10000));
    run.closeWriteChannel();
    // While the run waits after its first pass, one scrape of its own for promtool.
    QString out, scrape;
    const QString waitLine = QStringLiteral("초 대기");
    QDeadlineTimer deadline(400000);
    // Polls every 200 ms for up to 400 s, draining stdout so the pipe cannot fill; the first time
    // the wait line appears, one scrape is taken while the run is still serving.
    while (!run.waitForFinished(200) && !deadline.hasExpired()) {
        out += QString::fromUtf8(run.readAllStandardOutput());
        if (scrape.isEmpty() && out.contains(waitLine))
            scrape = PlainGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsPort));
    }
    // A run still going at the deadline is killed and reaped before the test fails with its
    // output.
    if (run.state() != QProcess::NotRunning) {
        run.kill();
        run.waitForFinished(10000);
        FAIL() << "the headless run did not end in time:\n" << out.toStdString();
    }
    out += QString::fromUtf8(run.readAllStandardOutput());
    ASSERT_EQ(run.exitCode(), 0) << out.toStdString() << run.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("metrics: http://127.0.0.1:%1/metrics").arg(metricsPort)))
        << out.toStdString();

    // What Prometheus stored of the run (the run has ended: its series are read back over the window).
    const QString series = QStringLiteral("{job=\"velbrin5\",account=\"%1\",loop=\"BasicLoop\"}")
                               .arg(Q(sandbox::kAdvertiserLoginId));
    // The last scrapes may still be on their way.
    std::optional<double> passes;
    QDeadlineTimer settle(15000);
    do {
        // After the run ends its series turn stale and an instant query finds nothing, so
        // max_over_time over 10 minutes reads back the highest value stored; a retry every 500 ms
        // for up to 15 s lets the last scrapes land.
        passes = Query(QStringLiteral("max_over_time(velbrin5_loop_passes_total%1[10m])").arg(series));
        // nullopt compares unequal to 2.0, so a missing series keeps the loop retrying.
        if (passes == 2.0) break;
        QThread::msleep(500);
    } while (!settle.hasExpired());
    EXPECT_EQ(passes, 2.0);
    EXPECT_EQ(Query(QStringLiteral("max_over_time(velbrin5_keywords_checked%1[10m])").arg(series)),
              static_cast<double>(biddable));
    EXPECT_EQ(Query(QStringLiteral("max_over_time(velbrin5_keywords_at_target%1[10m])").arg(series)),
              static_cast<double>(biddable));
    // Sign-ins carry no loop label, so only the account is matched.
    const auto signIns = Query(QStringLiteral("max_over_time(velbrin5_sign_ins_total{account=\"%1\"}[10m])")
                                   .arg(Q(sandbox::kAdvertiserLoginId)));
    // value_or(0) turns a missing series into a failure of the at-least-one check.
    EXPECT_GE(signIns.value_or(0), 1);

    // The run's own scrape passes promtool's checks of names, units and types.
    ASSERT_FALSE(scrape.isEmpty()) << out.toStdString();
    EXPECT_TRUE(scrape.contains(QStringLiteral("velbrin5_loop_passes_total"))) << scrape.toStdString();
    QProcess promtool;
    promtool.setProcessChannelMode(QProcess::MergedChannels);
    // promtool check metrics reads the exposition text from stdin; closing the channel ends its
    // input.
    promtool.start(QStringLiteral(PROMTOOL), {QStringLiteral("check"), QStringLiteral("metrics")});
    promtool.write(scrape.toUtf8());
    promtool.closeWriteChannel();
    ASSERT_TRUE(promtool.waitForFinished(30000));
    const QString findings = QString::fromUtf8(promtool.readAll());
    EXPECT_EQ(promtool.exitCode(), 0) << findings.toStdString();
    // The exit status and the printed findings are both checked, so a finding printed with a zero
    // status still fails the test.
    EXPECT_TRUE(findings.trimmed().isEmpty()) << findings.toStdString();
}

}  // namespace
