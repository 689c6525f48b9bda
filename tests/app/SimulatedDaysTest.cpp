// Two days of the window model on a test clock against the sandbox: the one-group loop bids inside its
// hours and holds outside them, the token and balance timers tick on their schedule, and the watchdog
// brings back a loop a failure ended, all in simulated time.
#include "RetrievalFormFixture.h"
#include "tests/support/LoopLines.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <map>
#include <mutex>
#include <vector>

namespace velbrin::testing {
namespace {

const QString kStartLine = QString::fromUtf8(">>>>>>>>>>>>>>>>> 베이직 데이터 처리 시작");
const QString kRestartLine = QString::fromUtf8("BasicLoop 강제 종료됨. 다시 실행");
constexpr std::int64_t kMinuteMs = 60000;

class SimulatedDays : public RetrievalForm {
  protected:
    ScopedTestClock clock;  // Monday 2024-03-04 00:00

    // When a line was written: day 0 or 1 of the run and the hour.
    struct Stamp {
        int day;
        int hour;
    };
    std::mutex stampsLock;
    std::map<QString, std::vector<Stamp>> stamps;

    void SetUp() override {
        RetrievalForm::SetUp();
        if (HasFatalFailure()) return;
        clock.setWaitsFollowTime(true);
        const QDate first = clock.now().date();
        log_->onLine = [this, first](int, const QString& text) {
            if (text != kStartLine && text != kWindowLine && text != kRestartLine) return;
            const QDateTime at = CurrentClock().now();
            std::lock_guard lock(stampsLock);
            stamps[text].push_back({static_cast<int>(first.daysTo(at.date())), at.time().hour()});
        };
    }
    void TearDown() override {
        form.Button17Click();
        // the loop's last wait ends when the time passes it
        EXPECT_TRUE(WaitUntil([&] {
            clock.advance(kMinuteMs);
            return form.BasicLoop.stopped();
        }));
        log_->onLine = nullptr;
        RetrievalForm::TearDown();
    }

    std::vector<Stamp> At(const QString& line) {
        std::lock_guard lock(stampsLock);
        return stamps[line];
    }
};

TEST_F(SimulatedDays, TwoDaysOfBiddingHoursTimersAndWatchdog) {
    const auto g = group("의류 메인");
    // One keyword to bid to the top over rivals: target 1, bid step 100, on PC.
    const QString keyword = QString::fromUtf8("여성의류");
    server_->setCompetitorBids(keyword.toStdString(), "naver.search.pc.pl", "", {1000, 900, 800});
    for (const auto& k : server_->keywords(g.id))
        if (Q(k.keyword) == keyword) {
            ASSERT_TRUE(server_->setKeywordBid(k.id, 450));
            writeOptions(Q(g.id),
                         {QStringList{QStringLiteral("False"), Q(g.id), Q(k.id), keyword, QStringLiteral("1"),
                                      QStringLiteral("0"), QStringLiteral("100000"), QStringLiteral("70"),
                                      QStringLiteral("PC"), QStringLiteral("100"), QStringLiteral("09680101"),
                                      QStringLiteral("False")}
                              .join(QLatin1Char('^'))});
        }
    loadAccount();
    choose(g);
    ASSERT_GT(form.NextGrid1.rowCount(), 0);
    form.RunTimeCheckBox.setChecked(true);
    form.RunStartTime.setText(QStringLiteral("9"));
    form.RunEndTime.setText(QStringLiteral("18"));
    form.BasciWaitTimeEdit.setText(QStringLiteral("600"));  // a cycle every ten minutes
    form.BizMoneyWaitTime.setText(QStringLiteral("30"));
    // The timers as a sign-in leaves them: the token every ten minutes, the watchdog every minute, and
    // the balance checked now and every half hour.
    form.TimerGetToken.start(600000);
    form.ThreadTimer.start(kMinuteMs);
    server_->clearRequests();
    form.CheckBizMoney();
    ASSERT_TRUE(form.GetBizMoneyTimer.isActive());
    // The first reload of the day reads an answer that is not JSON: the failure ends the loop's thread.
    server_->setFaults({.pathPrefix = "/api/ncc/keywords", .count = 1, .malformedBody = true});

    form.Button16Click();
    const QDateTime end = clock.now().addDays(2);
    while (clock.now() < end) {
        // the time moves on once the loop waits (or has ended), as the real time would
        ASSERT_TRUE(WaitUntil([&] { return form.BasicLoop.stopped() || clock.followingWaits() > 0; },
                              std::chrono::seconds(30), std::chrono::milliseconds(1)));
        clock.advance(kMinuteMs);
        QCoreApplication::processEvents();
    }

    // Cycles only inside the hours, holds only outside them, on both days.
    for (int day : {0, 1}) {
        int cycles = 0, holds = 0;
        for (const Stamp& s : At(kStartLine))
            if (s.day == day) {
                ++cycles;
                EXPECT_TRUE(s.hour >= 9 && s.hour <= 18) << "day " << day << " hour " << s.hour;
            }
        for (const Stamp& s : At(kWindowLine))
            if (s.day == day) {
                ++holds;
                EXPECT_TRUE(s.hour < 9 || s.hour > 18) << "day " << day << " hour " << s.hour;
            }
        // ten hours of ten-minute cycles; a hold every simulated minute of the other fourteen
        EXPECT_GE(cycles, 55) << day;
        EXPECT_LE(cycles, 61) << day;
        EXPECT_GE(holds, 14 * 60 - 1) << day;
    }
    // The watchdog restarted the loop the failure ended, once, within the minute.
    const auto restarts = At(kRestartLine);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].day, 0);
    EXPECT_EQ(restarts[0].hour, 9);
    EXPECT_FALSE(requests("PUT", "/api/ncc/keywords").empty());
    // Token every ten minutes, balance at the start and every half hour, to the end of the second day.
    EXPECT_EQ(requests("PUT", "/auth/local/extend").size(), 2u * 24 * 6);
    EXPECT_EQ(requests("GET", "/api/managed-customers/me").size(), 1u + 2 * 24 * 2);
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace velbrin::testing
