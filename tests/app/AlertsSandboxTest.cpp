// Every kind of alert raised by the program's own code against the sandbox, with the webhook of the
// data folder's "Velbrin5.ini" posting to the sandbox's receiver over https: one alert per kind within
// the throttle, "resolved" once the condition ends, and never a secret in a body.
#include "FakeHost.h"
#include "api/AlertWebhook.h"
#include "app/model/Selections.h"
#include "app/model/TForm3.h"
#include "bidding/BasicLoop.h"
#include "bidding/KeywordPass.h"
#include "common/SharedState.h"
#include "favorites/BzRules.h"
#include "favorites/OffJournal.h"
#include "session/TokenRefresh.h"
#include "tests/bidding/BiddingFixture.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <nlohmann/json.hpp>

using namespace velbrin;
using namespace velbrin::testing;
using namespace std::chrono_literals;

namespace {

// Fixture for the alert cases. It signs the advertiser in with a browser-session cookie and writes
// the alerts section into the data folder before the window is created. It then builds the grid
// from only the ELIGIBLE keywords of "의류 메인", so that each KeywordPass bids those rows.
class AlertsForm : public BiddingSandboxTest {
  protected:
    QTemporaryDir data;
    FakeHost host;
    std::unique_ptr<TForm3> form;
    KeywordGrid grid;
    bool signInDuringWaits = false;  // plays the request hook: a sign-in's wait finds the session

    // Set in the constructor so that it is already in place when BiddingSandboxTest::SetUp runs.
    AlertsForm() { useTls_ = true; }

    void SetUp() override {
        BiddingSandboxTest::SetUp();
        // A fatal failure in the base setup ends this setup early, so no step below runs after it.
        if (HasFatalFailure()) return;
        auto& store = SessionCredentials::instance();
        store.setLoginId(Q(sandbox::kAdvertiserLoginId));
        store.setLoginPw(Q(sandbox::kAdvertiserPassword));
        store.setCookie(Q(server_->openBrowserSession(sandbox::kAdvertiserLoginId)));
        QFile ini(data.filePath(QStringLiteral("Velbrin5.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // The ini must exist before FormCreate. The 10-minute throttle is the window that the
        // second raise falls inside, and that the 11-minute advance in
        // AnAlertPastTheThrottleGoesOutAgain steps past.
        ini.write("[Alerts]\nWebhookUrl=" + url(sandbox::kWebhookPath).toUtf8() + "\nThrottleMinutes=10\n");
        ini.close();
        form = std::make_unique<TForm3>(ProgramOptions{}, data.path());
        form->setHost(&host);
        form->FormCreate();
        // A null webhook means the ini gave no alert target, and every later expectation would
        // fail for that reason instead.
        ASSERT_NE(form->Webhook(), nullptr);
        // Keeps the sign-in cases' polling to two waits, so a sign-in that never gets a session
        // ends quickly.
        form->setLoginPollLimit(2);
        // Runs on every wait of the test clock. Tokens are issued and stored only when a case has
        // switched this on and a sign-in is under way, so an ordinary wait never signs anyone in.
        clock.onWait = [this](std::int64_t) {
            if (!signInDuringWaits || !LoginInProgress.load()) return;
            const auto pair = server_->issueTokens(sandbox::kAdvertiserLoginId);
            SessionCredentials::instance().SetSessionTokens(Q(pair->first), Q(pair->second));
        };
        const sandbox::GroupInfo g = group("의류 메인");
        for (const auto& k : server_->keywords(g.id))
            if (k.status == "ELIGIBLE") AddRow(grid, g, k);
    }
    void TearDown() override {
        // Cleared before the form goes, so no wait during teardown calls a hook that captures a
        // fixture being torn down.
        clock.onWait = nullptr;
        form.reset();
        BiddingSandboxTest::TearDown();
    }

    // The webhook's records so far, once the webhook has sent what it holds.
    std::vector<nlohmann::json> Records() {
        // The flush comes first, so alerts the webhook still holds reach the sandbox before its
        // bodies are read. Each body becomes one record, in the order the sandbox kept them.
        form->FlushAlerts();
        std::vector<nlohmann::json> out;
        for (const std::string& body : server_->webhooks()) out.push_back(nlohmann::json::parse(body));
        return out;
    }
};

// Declared ahead because KindCase's steps take an EveryKind&, while EveryKind needs KindCase for
// its parameter type.
class EveryKind;
struct KindCase {
    const char* kind;
    // The test calls raise twice and then resolve twice, so both steps must be repeatable.
    std::function<void(EveryKind&)> raise, resolve;
};

class EveryKind : public AlertsForm, public ::testing::WithParamInterface<KindCase> {
  public:
    // Each case's steps reach the fixture's protected parts through these.
    sandbox::Server& server() { return *server_; }
    TForm3& window() { return *form; }
    KeywordGrid& table() { return grid; }
    void answerStatusFor(const std::string& path, int status) { answerStatus(path, status); }
    void signInDuringLoginWaits() { signInDuringWaits = true; }
    void advance(std::int64_t ms) { clock.advance(ms); }
};

// The floor check is run twice, with the floor at 1000. First the balance check reads the sandbox
// balance, then the hours-and-floor check runs at noon on the basic channel. A balance of 500 sits
// under the floor and raises the alert; 5000 sits over it and resolves it.
void Floor(EveryKind& t, std::int64_t balance) {
    t.server().setBalance(balance);
    t.window().BizMoneyCheckVal.setText(QStringLiteral("1000"));
    t.window().CheckBizMoney();
    CheckHoursAndFloor(t.window().BasicSettings(), [] { return QTime(12, 0); },
                       {LogChannel::Basic, QStringLiteral("BasicBid"), QString()});
}

// Sets the shared campaign and group selection that the one-group loop reads on its next cycle.
void ChooseGroup(const sandbox::GroupInfo& g) {
    global_CampaignId.set(Q(g.campaignId));
    globla_camName.set(QStringLiteral("캠페인"));
    global_nccAdgroupId.set(Q(g.id));
    globla_groupName.set(Q(g.name));
}

// The watchdog finds the one-group loop ended by a failure and starts it again.
void WatchdogTick(EveryKind& t) {
    t.window().ThreadTimerTimer();
    // The restarted loop hits the malformed keyword answer again, and its thread ends. Waiting
    // here makes each tick count as one restart.
    ASSERT_TRUE(t.window().BasicLoop.waitStopped(20s));
    // Moves a watchdog minute on before the next tick.
    t.advance(60000);
}

// Opened on the same data folder and login as the window, so the entry added here is the one
// ResumeBzJournal replays.
OffJournal Journal(EveryKind& t) {
    return OffJournal(t.window().DataFolder(), Q(sandbox::kAdvertiserLoginId));
}

const KindCase kCases[] = {
    {"captcha",
     [](EveryKind& t) {
         t.server().setCaptcha(true);
         KeywordPass(t.table(), LogChannel::Main);
     },
     [](EveryKind& t) {
         t.server().setCaptcha(false);
         KeywordPass(t.table(), LogChannel::Main);
     }},
    {"sign-in",
     [](EveryKind& t) {
         // A wrong password with the hook off: no wait finds a session, so the sign-in fails once
         // its two polls are spent.
         t.window().NaverWebLogin(Q(sandbox::kAdvertiserLoginId), QStringLiteral("wrong-pw-1"));
     },
     [](EveryKind& t) {
         // The same sign-in with the right password, now with the hook issuing tokens during the
         // login wait, so it succeeds.
         t.signInDuringLoginWaits();
         t.window().NaverWebLogin(Q(sandbox::kAdvertiserLoginId), Q(sandbox::kAdvertiserPassword));
     }},
    {"session-refresh",
     [](EveryKind&) { ExtendSessionToken(QStringLiteral("refresh-token-the-centre-never-issued")); },
     [](EveryKind& t) {
         ExtendSessionToken(Q(t.server().issueTokens(sandbox::kAdvertiserLoginId)->second));
     }},
    {"balance-floor", [](EveryKind& t) { Floor(t, 500); }, [](EveryKind& t) { Floor(t, 5000); }},
    {"bz-left-off",
     [](EveryKind& t) {
         // Locks the keyword in row 0 on the sandbox and journals it as left off. With keyword
         // requests answered 500, the resume cannot bring it back, which raises the alert.
         const auto k = t.server().keywords(t.table().cell(KeywordGrid::AdgroupId, 0).toStdString()).front();
         t.server().setKeywordLock(k.id, true);
         Journal(t).add({{Q(k.id), Q(k.keyword), Q(k.groupId), Q(k.campaignId), QString::number(k.bidAmt)}},
                        QString::number(sandbox::kAdvertiserCustomerId), LogChannel::Bz);
         t.answerStatusFor("/api/ncc/keywords/", 500);
         t.window().ResumeBzJournal(QStringLiteral("BZ [%d]"));
     },
     [](EveryKind& t) {
         t.server().clearFaults();
         // With the faults cleared, the resume must return 0.
         EXPECT_EQ(t.window().ResumeBzJournal(QStringLiteral("BZ [%d]")), 0);
     }},
    {"loop-restarts",
     [](EveryKind& t) {
         ChooseGroup(t.server().groups(t.server().campaigns().front().id).front());
         t.server().setFaults({.pathPrefix = "/api/ncc/keywords", .malformedBody = true});
         // Tag 1 marks the loop as ended by a failure, so each watchdog tick restarts it. The
         // malformed keyword bodies end it again each time.
         t.window().BasicLoop.setTag(1);
         for (int i = 0; i < kRestartsToAlert; ++i) WatchdogTick(t);
     },
     [](EveryKind& t) {
         // The stop button clears the failure marker. After a whole restart window has passed, the
         // next watchdog tick has nothing to restart.
         t.window().Button17Click();
         t.advance(kRestartWindowMinutes * 60000);
         t.window().ThreadTimerTimer();
     }},
    {"bids-refused",
     [](EveryKind& t) {
         // The sandbox echoes 71 instead of the amount sent, so every bid of the pass comes back
         // refused.
         t.server().setBidEchoOverride(71);
         KeywordPass(t.table(), LogChannel::Main);
     },
     [](EveryKind& t) {
         t.server().setBidEchoOverride(std::nullopt);
         KeywordPass(t.table(), LogChannel::Main);
     }},
};

TEST_P(EveryKind, OneAlertWithinTheThrottleThenResolvedAndNoSecret) {
    const KindCase& c = GetParam();
    c.raise(*this);
    if (HasFatalFailure()) return;
    // A second raise inside the 10-minute throttle must add no record, so exactly one is expected.
    c.raise(*this);  // the condition found again within the throttle
    if (HasFatalFailure()) return;
    std::vector<nlohmann::json> records = Records();
    // The log is printed on failure to show which step raised or missed the alert.
    ASSERT_EQ(records.size(), 1u) << log_->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(records[0].at("kind"), c.kind);
    EXPECT_EQ(records[0].at("account"), sandbox::kAdvertiserLoginId);
    EXPECT_FALSE(records[0].at("resolved").get<bool>());
    EXPECT_FALSE(records[0].at("text").get<std::string>().empty());

    c.resolve(*this);
    c.resolve(*this);  // and still fine: "resolved" once
    records = Records();
    ASSERT_EQ(records.size(), 2u) << log_->texts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(records[1].at("kind"), c.kind);
    EXPECT_TRUE(records[1].at("resolved").get<bool>());
    // The resolved record repeats the raising record's text, which links the two.
    EXPECT_EQ(records[1].at("text"), records[0].at("text"));

    const auto& store = SessionCredentials::instance();
    // Short values are skipped below, so an empty or unset token cannot match every body.
    QStringList secrets = {Q(sandbox::kAdvertiserPassword), store.cookie(), store.naver_token(),
                           store.naver_refreshToken(),
                           QStringLiteral("refresh-token-the-centre-never-issued")};
    for (const std::string& body : server_->webhooks()) {
        // ordered_json keeps the members in body order, so the check below fixes both their names
        // and their order.
        const auto json = nlohmann::ordered_json::parse(body);
        std::vector<std::string> members;
        for (const auto& [name, value] : json.items()) members.push_back(name);
        EXPECT_EQ(members, (std::vector<std::string>{"account", "kind", "text", "time", "resolved"}));
        for (const QString& secret : secrets)
            if (secret.size() >= 8) {
                EXPECT_FALSE(Q(body).contains(secret)) << body;
            }
    }
}

// gtest parameter names allow no '-', so dashes are dropped; for example, "session-refresh"
// becomes "sessionrefresh".
INSTANTIATE_TEST_SUITE_P(Alerts, EveryKind, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<KindCase>& info) {
                             std::string name;
                             for (const char* p = info.param.kind; *p; ++p)
                                 if (*p != '-') name += *p;
                             return name;
                         });

TEST_F(AlertsForm, AnAlertPastTheThrottleGoesOutAgain) {
    server_->setCaptcha(true);
    KeywordPass(grid, LogChannel::Main);
    // Eleven minutes is past the 10-minute throttle, so the second captcha pass sends a new record
    // with a later time.
    clock.advance(11 * 60000);
    KeywordPass(grid, LogChannel::Main);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) EXPECT_EQ(r.at("kind"), "captcha");
    EXPECT_NE(records[0].at("time"), records[1].at("time"));
}

}  // namespace
