// The metrics of the window, through the real window on an X display against the sandbox: with
// [Metrics] Listen set in the data folder, the user signs in by choosing the account and starts the
// one-group loop from its button; a scrape shows the sign-in, the loop running, its passes and the
// keywords' figures (PerKeyword), and once the user stops the loop, the loop stopped.
#include "WindowProgram.h"
#include "api/HttpTransport.h"
#include "bidding/KeywordOptions.h"
#include "common/SessionCredentials.h"
#include "metrics/MetricsServer.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::AddKeywordOption;
using velbrin::testing::kBidPage;
using velbrin::testing::kCampaign;
using velbrin::testing::kGroup;
using velbrin::testing::Q;
using velbrin::testing::WaitUntil;

namespace {

class WindowMetricsPath : public velbrin::testing::WindowSuite {
  protected:
    static inline std::unique_ptr<metrics::MetricsServer> metricsServer;

    static void SetUpTestSuite() {
        WindowSuite::SetUpTestSuite();
        {
            QSettings ini(QDir(dir->path()).filePath(QStringLiteral("Velbrin5.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("Metrics/Listen"), QStringLiteral("127.0.0.1:0"));
            ini.setValue(QStringLiteral("Metrics/PerKeyword"), true);
        }
        metricsServer = metrics::StartMetricsForDataFolder(dir->path());
        ASSERT_NE(metricsServer, nullptr);
    }
    static void TearDownTestSuite() {
        WindowSuite::TearDownTestSuite();
        metricsServer.reset();
    }
    static QStringList Scrape() {
        return PlainGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(metricsServer->port()))
            .split(QLatin1Char('\n'));
    }
    // The value of the sample whose line starts with `series`; none when it is not in the scrape.
    static std::optional<double> Sample(const QString& series) {
        for (const QString& line : Scrape())
            if (line.startsWith(series + QLatin1Char(' ')))
                return line.section(QLatin1Char(' '), -1).toDouble();
        return std::nullopt;
    }
};

TEST_F(WindowMetricsPath, AScrapeFollowsTheUsersSignInAndTheLoopStartedAndStopped) {
    const QString account = QStringLiteral("account=\"%1\"").arg(Q(sandbox::kAdvertiserLoginId));
    const QString basic = QStringLiteral("{%1,loop=\"BasicLoop\"}").arg(account);
    EXPECT_FALSE(Sample(QStringLiteral("velbrin5_sign_ins_total{%1}").arg(account)).has_value());

    ShowPage(kBidPage);
    ASSERT_NO_FATAL_FAILURE(SignedIn());
    EXPECT_EQ(Sample(QStringLiteral("velbrin5_sign_ins_total{%1}").arg(account)), 1.0);
    EXPECT_EQ(Sample(QStringLiteral("velbrin5_sign_in_failures_total{%1}").arg(account)), 0.0);

    const sandbox::GroupInfo g = server->groupNamed(kGroup.toStdString()).value_or(sandbox::GroupInfo{});
    ASSERT_FALSE(g.id.empty());
    KeywordGrid options;
    std::string someId;
    for (const auto& k : server->keywords(g.id)) {
        AddKeywordOption(options, g.id, k.id, Q(k.keyword), 2);
        if (k.status == "ELIGIBLE" && !k.userLock) someId = k.id;
    }
    ASSERT_FALSE(someId.empty());
    SaveKeywordOptions(form->DataFolder(), options, Q(sandbox::kAdvertiserLoginId), Q(g.id));
    Pick("Campaign_ComboBox", kCampaign);
    Pick("Group_ComboBox", kGroup);
    auto* wait = Widget<QLineEdit>("BasciWaitTimeEdit");
    ASSERT_NE(wait, nullptr);
    wait->selectAll();
    QTest::keyClicks(wait, QStringLiteral("2"));
    QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton);

    EXPECT_TRUE(
        WaitUntil([&] { return Sample(QStringLiteral("velbrin5_loop_passes_total") + basic) >= 2.0; }, 180s))
        << log->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Sample(QStringLiteral("velbrin5_loop_running") + basic), 1.0);
    EXPECT_EQ(Sample(QStringLiteral("velbrin5_loop_wait_seconds") + basic), 2.0);
    EXPECT_GE(Sample(QStringLiteral("velbrin5_keywords_checked") + basic).value_or(0), 1.0);
    EXPECT_GE(Sample(QStringLiteral("velbrin5_bids_sent_total{%1}").arg(account)).value_or(0), 1.0);
    const QString keyword = QStringLiteral("{%1,keyword_id=\"%2\"}").arg(account, Q(someId));
    EXPECT_EQ(Sample(QStringLiteral("velbrin5_keyword_target_rank") + keyword), 2.0);
    EXPECT_TRUE(Sample(QStringLiteral("velbrin5_keyword_rank") + keyword).has_value());

    QTest::mouseClick(Widget<QPushButton>("Button17"), Qt::LeftButton);  // the loop's stop button
    EXPECT_TRUE(form->BasicLoop.waitStopped(60s));
    EXPECT_TRUE(
        WaitUntil([&] { return Sample(QStringLiteral("velbrin5_loop_running") + basic) == 0.0; }, 10s));
    program->ExpectNoErrorReports();
}

}  // namespace
