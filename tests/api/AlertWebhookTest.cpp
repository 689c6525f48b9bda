// The alerts' webhook against the sandbox's receiver over verified https: one JSON post per alert with
// exactly its five members, tried again after refusals, a bounded queue, and nothing sent to an address
// that is not https or not trusted, except plain http to a relay on this host.
#include "api/AlertWebhook.h"
#include "tests/support/SandboxFixture.h"
#include "tests/support/WaitUntil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <nlohmann/json.hpp>

using namespace velbrin;
using namespace velbrin::testing;
using namespace std::chrono_literals;

namespace {

// The fixture's sandbox serves https, so the posts are checked over verified TLS.
class Webhook : public SandboxTest {
  protected:
    void SetUp() override {
        useTls_ = true;
        SandboxTest::SetUp();
    }
    QString hook() const { return url(sandbox::kWebhookPath); }
    // The short pauses of 20 to 80 ms keep the retry tests quick. The number of attempts and the
    // queue limit keep their WebhookOptions defaults unless a test sets them.
    static WebhookOptions Quick() {
        WebhookOptions o;
        o.firstPause = 20ms;
        o.longestPause = 80ms;
        return o;
    }
    // The fixed time and +09:00 offset make the "time" member predictable: 09:30 at +9 hours
    // becomes "2024-03-04T09:30:00+09:00".
    static Alert Captcha(bool resolved = false) {
        return {QStringLiteral("sbx-advertiser"), AlertKind::CaptchaPause,
                QStringLiteral("보안문자 입력 하세요"),
                QDateTime(QDate(2024, 3, 4), QTime(9, 30), QTimeZone(9 * 3600)), resolved};
    }
    // Counts every POST the sandbox received at the webhook path, refused ones included.
    // server_->webhooks() holds only the bodies the receiver accepted.
    std::size_t Posts() const { return requests("POST", sandbox::kWebhookPath).size(); }
};

TEST_F(Webhook, PostsOneJsonBodyPerAlertWithItsFiveMembers) {
    AlertWebhook webhook(hook(), Quick());
    ASSERT_TRUE(webhook.enabled());
    webhook.push(Captcha());
    webhook.push(Captcha(true));
    ASSERT_TRUE(webhook.flush(10s));
    const auto bodies = server_->webhooks();
    ASSERT_EQ(bodies.size(), 2u);
    // ordered_json keeps members in their written order, so the equality also checks that the five
    // members come in this order.
    const auto first = nlohmann::ordered_json::parse(bodies[0]);
    EXPECT_EQ(first, nlohmann::ordered_json::parse(
                         R"({"account":"sbx-advertiser","kind":"captcha","text":"보안문자 입력 하세요",)"
                         R"("time":"2024-03-04T09:30:00+09:00","resolved":false})"));
    EXPECT_TRUE(nlohmann::json::parse(bodies[1]).at("resolved").get<bool>());
    const auto posts = requests("POST", sandbox::kWebhookPath);
    EXPECT_TRUE(posts[0].tls);
    // The alert post carries none of the session's credentials.
    EXPECT_EQ(posts[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(posts[0].header("Cookie"), std::nullopt);
    EXPECT_EQ(webhook.sent(), 2);
}

TEST_F(Webhook, ARefusedPostIsTriedAgainUntilTheReceiverTakesIt) {
    // The first two posts are refused and the third is accepted: three POSTs in all, one body kept
    // and nothing dropped.
    server_->refuseWebhooks(2);
    AlertWebhook webhook(hook(), Quick());
    webhook.push(Captcha());
    ASSERT_TRUE(webhook.flush(10s));
    EXPECT_EQ(Posts(), 3u);
    EXPECT_EQ(server_->webhooks().size(), 1u);
    EXPECT_EQ(webhook.dropped(), 0);
    EXPECT_TRUE(log_->contains(QStringLiteral("웹훅 알림 전송 실패: Error: HTTP/1.1 503")));
}

TEST_F(Webhook, APostRefusedEveryTimeIsDroppedAfterItsAttemptsAndTheNextGoesOut) {
    // With three attempts, the first alert's three posts are all refused and it is dropped. The
    // second alert's first post is accepted, giving four POSTs and one body, the resolved one.
    server_->refuseWebhooks(3);
    WebhookOptions o = Quick();
    o.attempts = 3;
    AlertWebhook webhook(hook(), o);
    webhook.push(Captcha());
    webhook.push(Captcha(true));
    ASSERT_TRUE(webhook.flush(10s));
    EXPECT_EQ(Posts(), 4u);
    ASSERT_EQ(server_->webhooks().size(), 1u);
    EXPECT_TRUE(nlohmann::json::parse(server_->webhooks()[0]).at("resolved").get<bool>());
    EXPECT_EQ(webhook.dropped(), 1);
    EXPECT_TRUE(log_->contains(QStringLiteral("웹훅 알림을 보내지 못해 버림 (3번 시도)")));
}

TEST_F(Webhook, TheQueueKeepsTheNewestWhenTheReceiverIsAway) {
    server_->refuseWebhooks(-1);
    WebhookOptions o = Quick();
    o.queueLimit = 2;
    o.attempts = 2;
    // The long first pause keeps the sender busy on its first alert while all six pushes arrive,
    // so the queue of two must overflow.
    o.firstPause = 300ms;
    AlertWebhook webhook(hook(), o);
    for (int i = 0; i < 6; ++i) {
        Alert a = Captcha();
        a.text = QString::number(i);
        webhook.push(a);  // never waits, however many come
    }
    EXPECT_GE(webhook.dropped(), 3);  // six pushed, at most one out and two queued
    server_->refuseWebhooks(0);
    ASSERT_TRUE(webhook.flush(10s));
    const auto bodies = server_->webhooks();
    ASSERT_FALSE(bodies.empty());
    // The oldest queued alerts are dropped first, so the newest ("5") is the last body the
    // receiver gets.
    EXPECT_EQ(nlohmann::json::parse(bodies.back()).at("text"), "5");
    EXPECT_TRUE(log_->contains(QStringLiteral("웹훅 알림 대기열 초과 - 가장 오래된 알림을 버림")));
}

TEST_F(Webhook, PlainHttpGoesOnlyToARelayOnThisHost) {
    sandbox::Server plain;  // http on 127.0.0.1: a relay on this host
    ASSERT_TRUE(plain.start());
    const QString path = QLatin1String(sandbox::kWebhookPath);
    {
        AlertWebhook webhook(Q(plain.baseUrl()) + path, Quick());
        EXPECT_TRUE(webhook.enabled());
        webhook.push(Captcha());
        ASSERT_TRUE(webhook.flush(10s));
        EXPECT_EQ(webhook.sent(), 1);
        ASSERT_EQ(plain.webhooks().size(), 1u);
    }
    // The port is the text after the last ':' of the plain server's base URL.
    const QString port = Q(plain.baseUrl()).section(QLatin1Char(':'), -1);
    struct Case {
        QString url;
        bool allowed;
    };
    for (const Case& c : {Case{QStringLiteral("http://127.0.0.1:%1/hook").arg(port), true},
                          Case{QStringLiteral("http://127.8.9.10:%1/hook").arg(port), true},
                          Case{QStringLiteral("http://localhost:%1/hook").arg(port), true},
                          Case{QStringLiteral("http://[::1]:%1/hook").arg(port), true},
                          Case{QStringLiteral("HTTP://127.0.0.1/hook"), true},
                          Case{QStringLiteral("https://hooks.example/x"), true},
                          Case{QStringLiteral("http://hooks.example/x"), false},
                          Case{QStringLiteral("http://192.0.2.1/hook"), false},
                          Case{QStringLiteral("http://128.0.0.1/hook"), false},
                          Case{QStringLiteral("http://127.0.0.1.hooks.example/x"), false},
                          Case{QStringLiteral("http://localhost.hooks.example/x"), false},
                          Case{QStringLiteral("http://127.0.0.1@hooks.example/x"), false},
                          Case{QStringLiteral("ftp://127.0.0.1/hook"), false},
                          Case{QStringLiteral("127.0.0.1/hook"), false}}) {
        AlertWebhook webhook(c.url, Quick());
        EXPECT_EQ(webhook.enabled(), c.allowed) << c.url.toStdString();
    }
}

TEST_F(Webhook, NothingGoesToAnAddressThatIsNotHttpsOrNotTrusted) {
    {
        // A disabled webhook still accepts a push, and flush returns at once with nothing to send.
        // Only the log line records the refusal.
        AlertWebhook webhook(QStringLiteral("http://192.0.2.1/hook"), Quick());
        EXPECT_FALSE(webhook.enabled());
        webhook.push(Captcha());
        EXPECT_TRUE(webhook.flush(1s));
        EXPECT_TRUE(log_->contains(QStringLiteral("[Alerts] WebhookUrl 는 https 주소만 사용합니다")));
    }
    Endpoints e = CurrentEndpoints();
    e.CaFile.clear();  // system roots only: the sandbox's test CA is not among them
    SetCurrentEndpoints(e);
    WebhookOptions o = Quick();
    o.attempts = 2;
    // Without the test CA, the https post fails verification on each of its two attempts. The
    // alert is dropped and the receiver gets nothing.
    AlertWebhook webhook(hook(), o);
    webhook.push(Captcha());
    ASSERT_TRUE(webhook.flush(10s));
    EXPECT_EQ(webhook.dropped(), 1);
    EXPECT_TRUE(server_->webhooks().empty());
}

// A receiver that redirects the post to another host: the alert's body does not go there.
TEST_F(Webhook, APostIsNotSentOnToAnotherHost) {
    sandbox::Options options;
    options.certFile = certs_.certFile;
    options.keyFile = certs_.keyFile;
    sandbox::Server other(options);
    ASSERT_TRUE(other.start());
    WebhookOptions o = Quick();
    o.attempts = 1;
    // The sandbox answers with a 307 pointing at the second server. The single attempt fails and
    // drops the alert, and the second server records no request at all.
    const QString away =
        url("/test/redirect?status=307&to=") + Q(other.baseUrl()) + QLatin1String(sandbox::kWebhookPath);
    AlertWebhook webhook(away, o);
    ASSERT_TRUE(webhook.enabled());
    webhook.push(Captcha());
    ASSERT_TRUE(webhook.flush(10s));
    EXPECT_EQ(webhook.dropped(), 1);
    EXPECT_TRUE(other.requests().empty());
    EXPECT_TRUE(other.webhooks().empty());
    other.stop();
}

TEST_F(Webhook, SettingsComeFromTheAlertsGroupOfTheIni) {
    QTemporaryDir dir;
    // The same ini file is truncated and rewritten for each case.
    const QString ini = dir.filePath(QStringLiteral("Velbrin5.ini"));
    struct Case {
        const char* text;
        QString url;
        int minutes;
    };
    // The cases cover an empty file, an empty WebhookUrl, a URL with spaces around it (stored
    // trimmed) and a ThrottleMinutes that is not a number. Each missing or unreadable value falls
    // back to its default.
    const Case cases[] = {
        {"", QString(), kDefaultAlertThrottleMinutes},
        {"[Alerts]\nWebhookUrl=\n", QString(), kDefaultAlertThrottleMinutes},
        {"[Alerts]\nWebhookUrl= https://hooks.example/x \nThrottleMinutes=3\n",
         QStringLiteral("https://hooks.example/x"), 3},
        {"[Alerts]\nThrottleMinutes=soon\n", QString(), kDefaultAlertThrottleMinutes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        const AlertSettings s = AlertSettings::Load(ini);
        EXPECT_EQ(s.webhookUrl, c.url);
        EXPECT_EQ(s.throttleMinutes, c.minutes);
    }
}

}  // namespace
