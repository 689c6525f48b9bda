// The launcher's window on an X display (Xvfb) along the user's path: it appears with the banner, the
// title and the bar, the bar moves with a slow download and ends full, the program is started and the
// window closes. The log box lies below the visible area; a close while the update waits ends it.
#include "launcher/qt/LauncherWindow.h"
#include "tests/launcher/LauncherFixture.h"
#include "tests/support/ProgramState.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <cstdio>
#include <set>
#include <utility>
#include <vector>

namespace velbrin::testing {
namespace {

TEST_F(LauncherTest, TheWindowShowsTheDownloadMovingThenStartsTheProgramAndCloses) {
    constexpr int size = 320 * 1024;
    release([](sandbox::Release& r) {
        r.program = RecordingProgram("new", size);
        r.paceMs = 40;  // 20 pieces of 16 KiB: the bar is seen moving
    });
    auto f = form();
    launcher::LauncherWindow window(*f);
    std::vector<std::pair<int, int>> seen;  // (maximum, value) at each change of the bar
    QObject::connect(window.progressBar(), &QProgressBar::valueChanged,
                     [&](int value) { seen.emplace_back(window.progressBar()->maximum(), value); });
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.isVisible(); }, std::chrono::seconds(10)));
    EXPECT_EQ(window.size(), QSize(521, 135));
    EXPECT_EQ(window.title()->text(), QStringLiteral("Velbrin 광고관리 프로그램"));
    EXPECT_EQ(window.progressBar()->geometry(), QRect(63, 75, 377, 32));
    EXPECT_GE(window.memo()->geometry().top(), 135);  // out of sight

    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); },
                          std::chrono::seconds(60)));  // the launcher ends itself
    EXPECT_TRUE(f->started()) << f->reason().toStdString();
    std::set<int> moving;
    for (const auto& [maximum, value] : seen)
        if (maximum == size && value > 0 && value < size) moving.insert(value);
    EXPECT_GE(moving.size(), 5u);  // the bar went forward step by step, on its byte scale
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_pair(100, 100));
    EXPECT_EQ(window.progressBar()->maximum(), 100);
    EXPECT_TRUE(window.memo()->toPlainText().contains(QStringLiteral("Download completed successfully.")));
    ASSERT_TRUE(WaitStarted());
    EXPECT_EQ(startRecord(), (QStringList{QStringLiteral("new"), QStringLiteral("0")}));
}

// A version service that does not answer: the window still takes the user's close, which ends the
// update without starting anything.
TEST_F(LauncherTest, TheWindowClosesWhileAStalledServerIsAwaited) {
    sandbox::Faults stalled;
    stalled.pathPrefix = "/vendor/version";
    stalled.latencyMs = 20000;
    server_->setFaults(stalled);
    auto f = form();
    launcher::LauncherWindow window(*f);
    window.show();
    ASSERT_TRUE(WaitUntil([&] { return window.isVisible(); }, std::chrono::seconds(10)));
    QTimer::singleShot(300, &window, &QWidget::close);  // the user closes it while the answer is awaited
    ASSERT_TRUE(WaitUntil([&] { return !window.isVisible(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(f->started());
    EXPECT_EQ(f->reason(), QStringLiteral("Cancelled, the window was closed: nothing is started."));
    EXPECT_EQ(downloadRequests(), 0);
}

}  // namespace
}  // namespace velbrin::testing

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("launcher_window_tests shows the window on an X display: run it under xvfb-run\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    velbrin::testing::GuardProgramStateAroundEachTest();
    return RUN_ALL_TESTS();
}
