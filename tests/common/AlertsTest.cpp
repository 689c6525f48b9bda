// The alert source: one alert per kind and account within the throttle, "resolved" once per alert that
// went out, secrets of the session masked, and the watchdog's repeated restarts.
#include "common/Alerts.h"
#include "common/SessionCredentials.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace velbrin;
using velbrin::testing::ScopedTestClock;

namespace {

constexpr std::int64_t kMinute = 60000;

class AlertSourceTest : public ::testing::Test {
  protected:
    ScopedTestClock clock;
    std::mutex lock;
    std::vector<Alert> seen;

    void SetUp() override {
        AlertSource::instance().setThrottleMinutes(10);
        AlertSource::instance().addSink([this](const Alert& a) {
            std::lock_guard guard(lock);
            seen.push_back(a);
        });
    }
    // "+kind" for a raise, "-kind" for its end, with the account.
    std::vector<std::string> Seen() {
        std::lock_guard guard(lock);
        std::vector<std::string> out;
        for (const Alert& a : seen)
            out.push_back((a.resolved ? "-" : "+") + AlertKindName(a.kind).toStdString() + "@" +
                          a.account.toStdString());
        return out;
    }
};

TEST_F(AlertSourceTest, OnePerKindAndAccountWithinTheThrottleAndResolvedOnce) {
    auto& source = AlertSource::instance();
    const QString a = QStringLiteral("acc-a"), b = QStringLiteral("acc-b");
    source.raise(AlertKind::CaptchaPause, a, QStringLiteral("captcha 1"));
    source.raise(AlertKind::CaptchaPause, a, QStringLiteral("captcha 2"));  // same episode, held back
    source.raise(AlertKind::CaptchaPause, b, QStringLiteral("other account"));
    source.raise(AlertKind::BalanceFloor, a, QStringLiteral("other kind"));
    clock.advance(9 * kMinute);
    source.raise(AlertKind::CaptchaPause, a, QStringLiteral("still"));  // within 10 minutes
    source.resolve(AlertKind::CaptchaPause, a);
    source.resolve(AlertKind::CaptchaPause, a);  // once
    source.resolve(AlertKind::BidsRefused, a);   // never raised
    EXPECT_EQ(Seen(), (std::vector<std::string>{"+captcha@acc-a", "+captcha@acc-b", "+balance-floor@acc-a",
                                                "-captcha@acc-a"}));
    EXPECT_EQ(seen.back().text, QStringLiteral("captcha 1"));  // the end names what it ends

    // A new episode within the throttle is held back, and so is its end; past the throttle it goes out.
    source.raise(AlertKind::CaptchaPause, a, QStringLiteral("again"));
    source.resolve(AlertKind::CaptchaPause, a);
    EXPECT_EQ(Seen().size(), 4u);
    clock.advance(2 * kMinute);
    source.raise(AlertKind::CaptchaPause, a, QStringLiteral("past the throttle"));
    ASSERT_EQ(Seen().size(), 5u);
    EXPECT_EQ(Seen().back(), "+captcha@acc-a");
    EXPECT_EQ(seen.back().at, clock.now());
    // An episode that lasts past the throttle is told again.
    clock.advance(10 * kMinute);
    source.raise(AlertKind::CaptchaPause, a, QStringLiteral("reminder"));
    EXPECT_EQ(Seen().size(), 6u);
    EXPECT_EQ(source.last()->text, QStringLiteral("reminder"));
}

TEST_F(AlertSourceTest, NoThrottleSendsEveryRaise) {
    AlertSource::instance().setThrottleMinutes(0);
    for (int i = 0; i < 3; ++i)
        AlertSource::instance().raise(AlertKind::BidsRefused, {}, QStringLiteral("x"));
    EXPECT_EQ(Seen().size(), 3u);
}

TEST_F(AlertSourceTest, TheSignedInAccountIsNamedAndItsSecretsAreMasked) {
    auto& store = SessionCredentials::instance();
    store.setLoginId(QStringLiteral("owner-1"));
    store.setLoginPw(QStringLiteral("pass-secret-99"));
    store.SetSessionTokens(QStringLiteral("token-abcdefgh"), QStringLiteral("refresh-ijklmnop"));
    store.setCookie(QStringLiteral("NSI=cookie-qrstuvw"));
    RaiseAlert(AlertKind::RefreshFailed, QStringLiteral("failed with token-abcdefgh, refresh-ijklmnop, "
                                                        "NSI=cookie-qrstuvw and pass-secret-99"));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].account, QStringLiteral("owner-1"));
    for (const char* secret : {"token-abcdefgh", "refresh-ijklmnop", "cookie-qrstuvw", "pass-secret-99"})
        EXPECT_FALSE(seen[0].text.contains(QLatin1String(secret))) << seen[0].text.toStdString();
    ResolveAlert(AlertKind::RefreshFailed);
    EXPECT_EQ(Seen().back(), "-session-refresh@owner-1");
}

// An alert leaves the machine: not even the first characters of a secret go with it (the log's mask keeps
// four), and the password, however short, never does.
TEST_F(AlertSourceTest, AlertsKeepNoCharacterOfASecret) {
    auto& store = SessionCredentials::instance();
    store.setLoginId(QStringLiteral("owner-2"));
    store.SetSessionTokens(QStringLiteral("Tk9zQ-token-value"), QStringLiteral("Rf7yW-refresh-value"));
    store.setCookie(QStringLiteral("Ck3xV=cookie-value"));
    const std::pair<const char*, AlertKind> cases[] = {{"Pw5uZ-password", AlertKind::RefreshFailed},
                                                       {"p9!", AlertKind::BidsRefused}};
    for (const auto& [password, kind] : cases) {
        SCOPED_TRACE(password);
        seen.clear();
        store.setLoginPw(QString::fromLatin1(password));
        RaiseAlert(kind, QStringLiteral(
                             "token Tk9zQ-token-value refresh Rf7yW-refresh-value cookie Ck3xV=cookie-value "
                             "password ") +
                             QString::fromLatin1(password));
        ASSERT_EQ(seen.size(), 1u);
        const QString& text = seen[0].text;
        for (const char* part : {"Tk9z", "Rf7y", "Ck3x", "Pw5u", "p9!", "(17)", "(19)", "(14)"})
            EXPECT_FALSE(text.contains(QLatin1String(part))) << part << " in " << text.toStdString();
        EXPECT_TRUE(text.startsWith(QStringLiteral("token "))) << text.toStdString();
    }
}

// Outside text in an alert is one line of bounded length: a server's answer cannot write lines of its own.
TEST_F(AlertSourceTest, AlertTextIsOneBoundedLine) {
    RaiseAlert(AlertKind::ReleaseRefused, QStringLiteral("refused: 1.0\n[12:00:00] Started: evil\r\x1b[2J") +
                                              QString(5000, QLatin1Char('x')));
    ASSERT_EQ(seen.size(), 1u);
    const QString& text = seen[0].text;
    EXPECT_FALSE(text.contains(QLatin1Char('\n')));
    EXPECT_FALSE(text.contains(QLatin1Char('\r')));
    EXPECT_FALSE(text.contains(QChar(0x1b)));
    EXPECT_TRUE(text.startsWith(QStringLiteral("refused: 1.0\\n[12:00:00] Started: evil\\r\\u001b[2J")))
        << text.toStdString();
    EXPECT_LE(text.size(), 1000);
}

TEST_F(AlertSourceTest, AlertWhileRaisesAndResolvesByTheCondition) {
    AlertWhile(AlertKind::BalanceFloor, false, QStringLiteral("fine"));
    AlertWhile(AlertKind::BalanceFloor, true, QStringLiteral("under"));
    AlertWhile(AlertKind::BalanceFloor, true, QStringLiteral("under"));
    AlertWhile(AlertKind::BalanceFloor, false, QStringLiteral("fine"));
    EXPECT_EQ(Seen(), (std::vector<std::string>{"+balance-floor@", "-balance-floor@"}));
}

TEST_F(AlertSourceTest, RepeatedRestartsWithinTheWindowRaiseAndAQuietWindowResolves) {
    const QString basic = QStringLiteral("BasicLoop"), group = QStringLiteral("GroupLoop");
    NoteLoopRestart(basic, true);
    clock.advance(kMinute);
    NoteLoopRestart(group, true);  // another loop's restart counts for that loop only
    NoteLoopRestart(basic, true);
    clock.advance(kMinute);
    EXPECT_TRUE(Seen().empty());
    NoteLoopRestart(basic, true);
    ASSERT_EQ(Seen(), (std::vector<std::string>{"+loop-restarts@"}));
    EXPECT_TRUE(seen[0].text.contains(basic));
    // Ticks without a restart resolve it only once no loop was restarted within the window.
    NoteLoopRestart(basic, false);
    clock.advance((kRestartWindowMinutes - 1) * kMinute);
    NoteLoopRestart(basic, false);
    EXPECT_EQ(Seen().size(), 1u);
    clock.advance(2 * kMinute);
    NoteLoopRestart(basic, false);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"+loop-restarts@", "-loop-restarts@"}));
}

TEST_F(AlertSourceTest, RaisesFromManyThreadsStillGiveOneAlert) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                RaiseAlert(AlertKind::CaptchaPause, QStringLiteral("captcha"));
                AlertSource::instance().last();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Seen().size(), 1u);
}

}  // namespace

namespace {

// A raise whose delivery is still under way and a resolve from another thread reach every sink in the
// order the condition changed: raised, then resolved.
TEST(AlertOrder, ARaiseAndAResolveFromTwoThreadsArriveInOrder) {
    ScopedTestClock clock;
    std::mutex lock;
    std::vector<bool> resolved;
    std::atomic<bool> raiseDelivering{false};
    AlertSource::instance().addSink([&](const Alert& a) {
        if (!a.resolved) {
            raiseDelivering = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a slow sink
        }
        std::lock_guard guard(lock);
        resolved.push_back(a.resolved);
    });
    std::thread raising([] {
        AlertSource::instance().raise(AlertKind::BzLeftOff, QStringLiteral("a"), QStringLiteral("off"));
    });
    while (!raiseDelivering.load()) std::this_thread::yield();
    AlertSource::instance().resolve(AlertKind::BzLeftOff, QStringLiteral("a"));
    raising.join();
    EXPECT_EQ(resolved, (std::vector<bool>{false, true}));
    AlertSource::instance().reset();
}

}  // namespace
