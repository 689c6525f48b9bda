// The favorites loop on its worker thread, driven through the window model against the sandbox: started
// by its button it runs pass after pass over the reloaded slots, a stop ends it after the pass under
// way, the pass it runs can be seen and waited for, and the watchdog restarts it after a failed reload.
#include "app/model/TForm3.h"
#include "common/SessionCredentials.h"
#include "favorites/LabelRecords.h"
#include "tests/support/SandboxFixture.h"
#include "tests/support/TestClock.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <chrono>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

const QString kDoneLine = QString::fromUtf8("^^^^^^^^^^^^^^^^^^ 즐겨찾기  데이터 스레드 완료 ");
const QString kStopLine = QString::fromUtf8("즐겨찾기 ---------------------------");

class FavoritesLoopThreads : public SandboxTest {
  protected:
    ScopedTestClock clock;
    QTemporaryDir data;
    std::unique_ptr<TForm3> form;

    void SetUp() override {
        SandboxTest::SetUp();
        if (HasFatalFailure()) return;
        signInWithIssuedTokens();
        SessionCredentials::instance().setLoginId(Q(sandbox::kAdvertiserLoginId));
        form = std::make_unique<TForm3>(ProgramOptions{}, data.path());
        form->FormShow();
        server_->clearRequests();
    }
    void TearDown() override {
        if (form) {
            form->Button38Click();
            EXPECT_TRUE(form->LabelLoop.waitStopped(std::chrono::seconds(60)));
            form.reset();
        }
        SandboxTest::TearDown();
    }
    int count(const QString& line) const { return log_->count(LogChannel::Favorites, line); }
    int labelRequests() const { return static_cast<int>(requests("GET", "/api/ncc/labels").size()); }
};

TEST_F(FavoritesLoopThreads, StartedItRunsPassesUntilAStopEndsItAfterThePassUnderWay) {
    form->CheckBox101.setChecked(true);
    form->Button36Click();
    EXPECT_EQ(form->LabelLoop.tag(), 2);
    ASSERT_TRUE(WaitUntil([&] { return count(kDoneLine) >= 2; }));
    EXPECT_EQ(form->NxPageControl2.items().value(0), QStringLiteral("즐겨찾기 A"));
    EXPECT_EQ(form->CheckBox101.text(), QStringLiteral("즐겨찾기 B"));
    EXPECT_EQ(form->NextGrid101.rowCount(), 2);

    form->Button38Click();
    EXPECT_EQ(form->LabelLoop.tag(), 0);
    ASSERT_TRUE(form->LabelLoop.waitStopped(std::chrono::seconds(60)));
    EXPECT_FALSE(form->FavoritesLoopWanted());
    EXPECT_FALSE(form->FavoritesPassUnderWay());
    // The pass under way ended with the stop line and no pause; no pass followed it.
    EXPECT_EQ(count(kStopLine), 1);
    const QStringList lines = log_->texts(LogChannel::Favorites);
    EXPECT_EQ(lines.last(), kDoneLine);
    EXPECT_EQ(lines.at(lines.size() - 2), kStopLine);
    EXPECT_EQ(labelRequests(), count(kDoneLine));
    ASSERT_TRUE(WaitUntil([&] { return form->Button36.enabled() && !form->Button38.enabled(); }));
}

TEST_F(FavoritesLoopThreads, APassUnderWayIsSeenAndWaitedFor) {
    server_->setFaults({.pathPrefix = "/api/ncc/labels", .latencyMs = 1000});
    form->Button36Click();
    ASSERT_TRUE(WaitUntil([&] { return form->FavoritesPassUnderWay(); }));
    EXPECT_TRUE(form->FavoritesLoopWanted());
    ASSERT_TRUE(WaitUntil([&] { return form->Button38.enabled() && !form->Button36.enabled(); }));
    form->Button38Click();
    // The stop does not cut the pass short: it is still under way, and ends by itself.
    EXPECT_TRUE(form->FavoritesPassUnderWay());
    EXPECT_TRUE(form->WaitFavoritesPassEnded(std::chrono::seconds(60)));
    EXPECT_FALSE(form->FavoritesPassUnderWay());
    EXPECT_EQ(count(kStopLine), 1);
    EXPECT_EQ(form->NextGrid100.rowCount(), 4);
}

TEST_F(FavoritesLoopThreads, TheWatchdogRestartsTheLoopAfterAFailedReload) {
    server_->setFaults({.pathPrefix = "/api/ncc/labels", .count = 1, .status = 500});
    form->Button36Click();
    ASSERT_TRUE(form->LabelLoop.waitStopped(std::chrono::seconds(60)));
    EXPECT_EQ(form->LabelLoop.tag(), 2);  // still wanted: it died
    EXPECT_EQ(count(kDoneLine), 1);
    EXPECT_EQ(form->NextGrid100.rowCount(), 0);

    form->ThreadTimerTimer();
    EXPECT_EQ(log_->texts(0).count(QString::fromUtf8("LabelLoop 강제 종료됨. 다시 실행")), 1);
    ASSERT_TRUE(WaitUntil([&] { return count(kDoneLine) >= 2; }));
    EXPECT_EQ(form->NextGrid100.rowCount(), 4);
    form->Button38Click();
    ASSERT_TRUE(form->LabelLoop.waitStopped(std::chrono::seconds(60)));
    log_->clear();
    form->ThreadTimerTimer();  // stopped by its button: left alone
    EXPECT_TRUE(form->LabelLoop.stopped());
    EXPECT_TRUE(log_->texts(0).isEmpty());
}

}  // namespace
