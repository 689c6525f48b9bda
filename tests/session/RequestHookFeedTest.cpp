// The request-hook feed: joins the engine's request announcements with the page's header reports and the
// cookie store, and calls the hook once per request on its own thread.
#include "session/RequestHookFeed.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace velbrin;
using namespace std::chrono_literals;

namespace {

struct Call {
    QString url;
    RequestHeaders headers;
    std::thread::id thread;
};

QStringList Texts(const RequestHeaders& headers) {
    QStringList out;
    for (const RequestHeader& h : headers) out << h.name + QStringLiteral(": ") + h.value;
    return out;
}

class Feed : public ::testing::Test {
  protected:
    std::mutex lock;
    std::vector<Call> calls;
    std::atomic<int> throwOn{-1};

    std::unique_ptr<RequestHookFeed> Make(std::chrono::milliseconds pageWait, QString cookie = {}) {
        return std::make_unique<RequestHookFeed>(
            [this](const QString& url, const RequestHeaders& headers) {
                std::lock_guard guard(lock);
                calls.push_back({url, headers, std::this_thread::get_id()});
                if (static_cast<int>(calls.size()) == throwOn.load()) throw std::runtime_error("hook failed");
            },
            [cookie](const QString&) { return cookie; }, pageWait);
    }
    std::vector<Call> Calls() {
        std::lock_guard guard(lock);
        return calls;
    }
};

const QString kMembership = QStringLiteral("https://searchad.example/api/membership");
const QString kEnigma = QStringLiteral("https://atower.example/auth/enigma");

}  // namespace

TEST_F(Feed, PageHeadersJoinTheRequestInEitherOrderAndTheCookieComesLast) {
    auto feed = Make(10s, QStringLiteral("NSI=abc"));
    // The page's report first, then the engine's announcement.
    feed->PageReported(kMembership, {{QStringLiteral("Accept"), QStringLiteral("application/json")},
                                     {QStringLiteral("Authorization"), QStringLiteral("Bearer page")}});
    feed->RequestSeen(kMembership, true);
    // The announcement first, then the report.
    feed->RequestSeen(kEnigma, true);
    feed->PageReported(kEnigma, {{QStringLiteral("Accept"), QStringLiteral("*/*")}});
    ASSERT_TRUE(feed->WaitIdle(5s));  // well before the 10 s page wait: joined, not timed out

    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].url, kMembership);
    EXPECT_EQ(Texts(calls[0].headers),
              (QStringList{QStringLiteral("Accept: application/json"),
                           QStringLiteral("Authorization: Bearer page"), QStringLiteral("Cookie: NSI=abc")}));
    EXPECT_EQ(calls[1].url, kEnigma);
    EXPECT_EQ(Texts(calls[1].headers),
              (QStringList{QStringLiteral("Accept: */*"), QStringLiteral("Cookie: NSI=abc")}));
}

TEST_F(Feed, RequestsWithoutPageReportsGoThroughWithTheCookieAlone) {
    auto feed = Make(50ms, QStringLiteral("a=1"));
    feed->RequestSeen(QStringLiteral("https://x.example/page"), false);  // a navigation: never reported
    feed->RequestSeen(kMembership, true);                                // a fetch whose report never came
    ASSERT_TRUE(feed->WaitIdle(5s));
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].url, QStringLiteral("https://x.example/page"));
    EXPECT_EQ(calls[1].url, kMembership);
    for (const Call& c : calls) EXPECT_EQ(Texts(c.headers), QStringList{QStringLiteral("Cookie: a=1")});
}

TEST_F(Feed, ReportsOfRequestsNeverSentAreDroppedAndForbiddenHeadersIgnored) {
    auto feed = Make(50ms);
    // A page claiming a membership request that the engine never announced.
    feed->PageReported(kMembership, {{QStringLiteral("Authorization"), QStringLiteral("Bearer forged")}});
    // A page setting a Cookie header of its own: the browser would drop it, so the hook never sees it.
    feed->PageReported(kEnigma, {{QStringLiteral("cookie"), QStringLiteral("NSI=forged")},
                                 {QStringLiteral("Sec-Fetch-Site"), QStringLiteral("none")},
                                 {QStringLiteral("X-Page"), QStringLiteral("1")}});
    feed->RequestSeen(kEnigma, true);
    ASSERT_TRUE(feed->WaitIdle(5s));
    // Past the report's lifetime, the same URL announced again finds nothing to join.
    std::this_thread::sleep_for(100ms);
    feed->RequestSeen(kMembership, false);
    ASSERT_TRUE(feed->WaitIdle(5s));

    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(Texts(calls[0].headers), QStringList{QStringLiteral("X-Page: 1")});
    EXPECT_TRUE(calls[1].headers.empty());
}

TEST_F(Feed, OneHookThreadAndAThrowingHookDoesNotStopIt) {
    throwOn = 1;
    auto feed = Make(1s);
    for (int i = 0; i < 5; ++i) feed->RequestSeen(QStringLiteral("https://x.example/%1").arg(i), false);
    ASSERT_TRUE(feed->WaitIdle(5s));
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 5u);
    std::set<std::thread::id> threads;
    for (const Call& c : calls) threads.insert(c.thread);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(FeedRules, HeadersAPageMaySet) {
    for (const char* name : {"Authorization", "Accept", "X-Requested-With", "Content-Type"})
        EXPECT_TRUE(RequestHookFeed::PageMaySetHeader(QString::fromUtf8(name))) << name;
    for (const char* name :
         {"Cookie", "COOKIE2", "Host", "Proxy-Authorization", "Sec-Fetch-Mode", " cookie "})
        EXPECT_FALSE(RequestHookFeed::PageMaySetHeader(QString::fromUtf8(name))) << name;
}

TEST_F(Feed, ManyRequestsFromTwoThreadsEachReachTheHookOnceWithTheirHeaders) {
    auto feed = Make(10s);
    // Below the feed's bound on early reports: the page thread may finish before the engine starts.
    constexpr int kCount = 200;
    auto url = [](int i) { return QStringLiteral("https://x.example/api?n=%1").arg(i); };
    std::thread page([&] {
        for (int i = 0; i < kCount; ++i)
            feed->PageReported(url(i), {{QStringLiteral("Authorization"), QString::number(i)}});
    });
    std::thread engine([&] {
        for (int i = 0; i < kCount; ++i) feed->RequestSeen(url(i), true);
    });
    page.join();
    engine.join();
    ASSERT_TRUE(feed->WaitIdle(20s));
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(kCount));
    std::set<QString> seen;
    for (const Call& c : calls) {
        ASSERT_EQ(c.headers.size(), 1u) << c.url.toStdString();
        EXPECT_EQ(url(c.headers[0].value.toInt()), c.url);
        seen.insert(c.url);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kCount));
}
