#include "FakeHost.h"
#include "app/model/TForm3.h"
#include "common/Wait.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace velbrin;
using namespace std::chrono_literals;

namespace {

struct CloseFixture : ::testing::Test {
    velbrin::testing::FakeHost host;
    std::unique_ptr<TForm3> owned = std::make_unique<TForm3>();
    TForm3& form = *owned;
    CloseFixture() { form.setHost(&host); }
    ~CloseFixture() override {
        RequestShutdown();  // loops still waiting (after Cancel) end before the window goes
        owned.reset();
    }

    // A loop body like the bid loops: work, then a long wait, until asked to stop.
    void StartWaitingLoop(LoopThread& loop, std::atomic<int>& cycles) {
        loop.setRunHandler([&cycles](LoopThread&) {
            ++cycles;
            PumpedWait(QString(), 60000);
        });
        loop.setTag(1);
        ASSERT_TRUE(loop.start());
        while (cycles.load() == 0) std::this_thread::sleep_for(1ms);
    }
};

}  // namespace

TEST_F(CloseFixture, CancelKeepsLoopsAndTimersRunning) {
    std::atomic<int> cycles{0};
    StartWaitingLoop(form.BasicLoop, cycles);
    form.ThreadTimer.start();
    host.answerYes = false;
    EXPECT_FALSE(form.FormCloseQuery());
    // The question names what a Yes would stop.
    ASSERT_EQ(host.questions.size(), 1);
    EXPECT_TRUE(host.questions[0].startsWith(QStringLiteral("프로그램 종료")))
        << host.questions[0].toStdString();
    EXPECT_TRUE(host.questions[0].contains(QStringLiteral("실행중: 한그룹입찰")))
        << host.questions[0].toStdString();
    EXPECT_FALSE(form.BasicLoop.stopped());
    EXPECT_FALSE(form.BasicLoop.stopRequested());
    EXPECT_EQ(form.BasicLoop.tag(), 1);
    EXPECT_TRUE(form.ThreadTimer.isActive());
    EXPECT_FALSE(ShutdownRequested());
}

TEST_F(CloseFixture, YesEndsWaitingLoopsAndStopsTimers) {
    std::atomic<int> basic{0}, label{0};
    StartWaitingLoop(form.BasicLoop, basic);
    StartWaitingLoop(form.LabelLoop, label);
    form.ThreadTimer.start();
    form.BzExeTimer.start();
    host.answerYes = true;
    form.setCloseTimeout(30s);  // a bound, not an expectation: the waits end at once on shutdown
    EXPECT_TRUE(form.FormCloseQuery());
    EXPECT_TRUE(form.LoopsEnded());
    for (LoopThread* loop : form.Loops()) {
        EXPECT_TRUE(loop->stopped()) << loop->name().toStdString();
        EXPECT_EQ(loop->tag(), 0);
    }
    EXPECT_EQ(basic.load(), 1);  // the wait under way ended early; no new cycle began
    EXPECT_FALSE(form.ThreadTimer.isActive());
    EXPECT_FALSE(form.BzExeTimer.isActive());
}

TEST_F(CloseFixture, YesGivesUpOnALoopThatDoesNotEndWithinTheBound) {
    std::atomic<bool> entered{false}, release{false};
    form.GroupLoop.setRunHandler([&](LoopThread&) {
        entered = true;
        while (!release.load()) std::this_thread::sleep_for(1ms);  // ignores stop and shutdown
    });
    ASSERT_TRUE(form.GroupLoop.start());
    while (!entered.load()) std::this_thread::sleep_for(1ms);
    host.answerYes = true;
    form.setCloseTimeout(50ms);
    EXPECT_TRUE(form.FormCloseQuery());
    EXPECT_FALSE(form.LoopsEnded());
    EXPECT_FALSE(form.GroupLoop.stopped());
    release = true;
    EXPECT_TRUE(form.GroupLoop.waitStopped(30s));
}
