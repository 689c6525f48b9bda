// The setting editor's path through the real window on an X display (run under xvfb-run), with the real
// Qt WebEngine browser against the sandbox: after the sign-in the user chooses a group, sets "목표순위" 3
// for every keyword with the editor and saves; the program is started again (a new window model, window
// and browser on the same data folder), signs in, and choosing the group shows the saved targets.
#include "WindowProgram.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <memory>

using namespace velbrin;
using namespace std::chrono_literals;

using velbrin::testing::kBidPage;
using velbrin::testing::kCampaign;
using velbrin::testing::kGroup;
using velbrin::testing::Q;
using velbrin::testing::WaitUntil;

namespace {

// One start of the program, and the user's way to the group's keyword table.
struct Program : velbrin::testing::WindowProgram {
    using WindowProgram::WindowProgram;

    void SignInAndChooseTheGroup() {
        ShowPage(kBidPage);
        SignIn(sandbox::kAdvertiserLoginId);
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_FALSE(SessionCredentials::instance().CustomerId().isEmpty());
        Pick("Campaign_ComboBox", kCampaign);
        Pick("Group_ComboBox", kGroup);
        ASSERT_TRUE(
            WaitUntil([this] { return Widget<QTableView>("NextGrid1")->model()->rowCount() > 0; }, 20s));
    }
    // The target ranks the keyword table shows.
    QStringList ShownTargets() const {
        const QAbstractItemModel* model = Widget<QTableView>("NextGrid1")->model();
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row)
            out << model->index(row, KeywordGrid::TargetRank).data().toString();
        return out;
    }
};

TEST(WindowEditorPath, TargetsSetWithTheEditorAndSavedAreThereAfterARestart) {
    std::signal(SIGPIPE, SIG_IGN);
    sandbox::Server server;
    ASSERT_TRUE(server.start());
    SetCurrentEndpoints(Endpoints::ForSandbox(Q(server.baseUrl())));
    SessionCredentials::instance().Reset();
    QTemporaryDir data;
    int keywords = 0;
    {
        Program first(data.path(), true);
        ASSERT_TRUE(first.Show());
        first.SignInAndChooseTheGroup();
        if (::testing::Test::HasFatalFailure()) return;
        keywords = static_cast<int>(first.ShownTargets().size());
        ASSERT_NE(first.ShownTargets(), QStringList(keywords, QStringLiteral("3")));  // no target yet

        first.Pick("ComboBox1", QStringLiteral("목표순위"));
        auto* value = first.Widget<QLineEdit>("SetVal_Edit");
        ASSERT_TRUE(value->isVisible());
        value->setFocus();
        value->selectAll();
        QTest::keyClicks(value, QStringLiteral("3"));
        QTest::mouseClick(first.Widget<QPushButton>("Button14"), Qt::LeftButton);  // "설정값 변경"
        EXPECT_TRUE(WaitUntil(
            [&] { return first.ShownTargets() == QStringList(keywords, QStringLiteral("3")); }, 5s));
        QTest::mouseClick(first.Widget<QPushButton>("Button15"), Qt::LeftButton);  // "환경설정 저장"
        first.ExpectNoErrorReports();
    }

    // The program starts again on the same data folder.
    SessionCredentials::instance().Reset();
    Program second(data.path());
    ASSERT_TRUE(second.Show());
    second.SignInAndChooseTheGroup();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(second.ShownTargets(), QStringList(keywords, QStringLiteral("3")));
    second.ExpectNoErrorReports();
    server.stop();
    SetCurrentEndpoints(Endpoints());
}

}  // namespace
