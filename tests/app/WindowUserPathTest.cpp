// The user's path through the real window on an X display (run under xvfb-run), with the real Qt
// WebEngine browser against the sandbox: from the one-group page, with the browser's page out of sight,
// choosing the account signs it in; then a campaign and a group are chosen, the one-group loop is started
// from its button and bids the group toward its target ranks, and a cell editor opened in the keyword
// table while the loop runs stays open across the loop's next rebuild of the table.
#include "WindowProgram.h"
#include "app/model/Selections.h"
#include "bidding/KeywordOptions.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProgramState.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::AddKeywordOption;
using velbrin::testing::kBidPage;
using velbrin::testing::kCampaign;
using velbrin::testing::kGroup;
using velbrin::testing::Q;
using velbrin::testing::WaitUntil;
using velbrin::testing::WindowProgram;

namespace {

constexpr int kGroupPage = 3;      // "그룹 입찰 설정"
constexpr int kFavoritesPage = 4;  // "즐겨찾기 입찰"
constexpr const char* kPc = "naver.search.pc.pl";
const QString kWaitSeconds = QStringLiteral("3");
const QString kCycleWaitLine = QStringLiteral("베이직--------------------------- [3]초 대기 ");

// A keyword of the group, the competitors' bids on PC, its own bid and the rank it is to reach.
struct Goal {
    const char* keyword;
    std::vector<int> rivals;
    int ownBid;
    int target;
    int maxBid = 100000;
};
// "여성의류" reaches rank 1 below its maximum, until its rivals raise their bids past it.
const std::vector<Goal> kGoals = {
    {"여성의류", {1000, 900, 800, 700, 600, 500, 400, 300, 200}, 450, 1, 1200},
    {"원피스", {1000, 900, 800, 700, 600, 500, 400, 300, 200}, 1050, 5},
    {"니트 가디건", {500, 400, 300}, 600, 3},
};

class WindowUserPath : public velbrin::testing::WindowSuite {
  protected:
    // The cell editor shown in a table view, if any.
    static QLineEdit* OpenEditor(QTableView* view) {
        for (QLineEdit* edit : view->viewport()->findChildren<QLineEdit*>())
            if (edit->isVisible()) return edit;
        return nullptr;
    }

    // The view shows the rows NextGrid1 holds now (each row's keyword and its id).
    static bool ViewShowsTheTable(QTableView* view) {
        const std::vector<QStringList> rows = form->NextGrid1.rows();
        if (view->model()->rowCount() != static_cast<int>(rows.size()) || rows.empty()) return false;
        for (int row = 0; row < static_cast<int>(rows.size()); ++row)
            for (const int column : {KeywordGrid::KeywordId, KeywordGrid::Keyword})
                if (view->model()->index(row, column).data().toString() != rows[row].value(column))
                    return false;
        return true;
    }

    static int Count(const QString& line, int logMode) {
        return static_cast<int>(log->texts(logMode).count(line));
    }

    static sandbox::GroupInfo TheGroup() {
        if (auto g = server->groupNamed(kGroup.toStdString())) return *g;
        ADD_FAILURE() << "no group " << kGroup.toStdString();
        return {};
    }

    // The goals' market and the group's option file, written by the program's own writer.
    static void SetTheGoals() {
        const sandbox::GroupInfo g = TheGroup();
        const auto words = server->keywordsByText(g.id);
        KeywordGrid options;
        for (const Goal& goal : kGoals) {
            const std::string& id = words.at(goal.keyword).id;
            server->setCompetitorBids(goal.keyword, kPc, "", goal.rivals);
            ASSERT_TRUE(server->setKeywordBid(id, goal.ownBid));
            const int row = AddKeywordOption(options, g.id, id, QString::fromUtf8(goal.keyword), goal.target);
            options.setCell(KeywordGrid::CurrentRank, row, QStringLiteral("0"));
            options.setCell(KeywordGrid::Region, row, QStringLiteral("09680101"));
            options.setCell(KeywordGrid::MaxBid, row, QString::number(goal.maxBid));
        }
        SaveKeywordOptions(form->DataFolder(), options, Q(sandbox::kAdvertiserLoginId), Q(g.id));
    }

    // The group chosen on the one-group page, as the user does, with the loop's short wait typed in.
    static void ChooseTheGroup() {
        ShowPage(kBidPage);
        Pick("Campaign_ComboBox", kCampaign);
        Pick("Group_ComboBox", kGroup);
        auto* grid = Widget<QTableView>("NextGrid1");
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(
            WaitUntil([&] { return grid->model()->rowCount() >= static_cast<int>(kGoals.size()); }, 10000ms));
        auto* wait = Widget<QLineEdit>("BasciWaitTimeEdit");
        ASSERT_NE(wait, nullptr);
        wait->selectAll();
        QTest::keyClicks(wait, kWaitSeconds);
        ASSERT_EQ(form->BasciWaitTimeEdit.text(), kWaitSeconds);
    }

    // Signed in, the goals set and the group chosen; a test before that did so leaves it all in place
    // (its loop may still run).
    static void ChooseTheGroupWithItsGoals() {
        ASSERT_NO_FATAL_FAILURE(SignedIn());
        ShowPage(kBidPage);
        if (globla_groupName.get() == kGroup && form->NextGrid1.rowCount() >= static_cast<int>(kGoals.size()))
            return;
        ASSERT_NO_FATAL_FAILURE(SetTheGoals());
        ASSERT_NO_FATAL_FAILURE(ChooseTheGroup());
    }
};

TEST_F(WindowUserPath, SignInFromTheOneGroupPageCapturesTheSessionWithTheBrowserOutOfSight) {
    ShowPage(kBidPage);
    ASSERT_FALSE(window->browserHost()->isVisible());
    Pick("ID_ComboBox", Q(sandbox::kAdvertiserLoginId));
    const SessionCredentials& store = SessionCredentials::instance();
    ASSERT_TRUE(
        WaitUntil([&] { return !LoginInProgress.load() && !form->DataLoading_Panel.visible(); }, 120000ms));

    program->ExpectNoErrorReports();
    // The page typed the id and the password itself and pressed its login button.
    EXPECT_TRUE(log->texts(0).contains(
        QStringLiteral("Message.Name:Typing complete. Now executing the next function.")));
    EXPECT_TRUE(store.authorization().startsWith(QStringLiteral("Bearer sbx.")))
        << store.authorization().toStdString();
    EXPECT_TRUE(store.cookie().startsWith(QStringLiteral("NSI=")));
    EXPECT_EQ(store.CustomerId(), QString::number(sandbox::kAdvertiserCustomerId));
    EXPECT_TRUE(Widget<QComboBox>("Campaign_ComboBox")->findText(kCampaign) >= 0);
    // All the while the browser's page stayed out of sight, and the engine still saw it as shown.
    EXPECT_FALSE(window->browserHost()->isVisible());
    EXPECT_TRUE(browser->view()->page()->isVisible());
}

TEST_F(WindowUserPath, OneGroupLoopStartedFromItsButtonBidsTheGroupTowardItsTargets) {
    ASSERT_NO_FATAL_FAILURE(SignedIn());
    ASSERT_NO_FATAL_FAILURE(SetTheGoals());
    const sandbox::GroupInfo g = TheGroup();
    const auto words = server->keywordsByText(g.id);
    const auto distance = [&](const Goal& goal) {
        return std::abs(server->ownRank(words.at(goal.keyword).id, kPc) - goal.target);
    };
    std::map<std::string, int> before;
    for (const Goal& goal : kGoals) before[goal.keyword] = distance(goal);
    for (const Goal& goal : kGoals) ASSERT_GT(before[goal.keyword], 0) << goal.keyword;
    ASSERT_NO_FATAL_FAILURE(ChooseTheGroup());

    server->clearRequests();
    auto* start = Widget<QPushButton>("Button16");
    ASSERT_NE(start, nullptr);
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([] { return !form->BasicLoop.stopped(); }, 10000ms));

    const auto reached = [&] {
        for (const Goal& goal : kGoals)
            if (distance(goal) != 0) return false;
        return true;
    };
    EXPECT_TRUE(WaitUntil(reached, 120000ms));
    for (const Goal& goal : kGoals)
        EXPECT_LT(distance(goal), before[goal.keyword])
            << goal.keyword << " rank " << server->ownRank(words.at(goal.keyword).id, kPc);
    // The bids went to the ad centre as bid updates of these keywords.
    int updates = 0;
    for (const auto& r : server->requests())
        if (r.method == "PUT" && r.path == "/api/ncc/keywords")
            for (const Goal& goal : kGoals)
                if (r.body.find(words.at(goal.keyword).id) != std::string::npos) ++updates;
    EXPECT_GE(updates, static_cast<int>(kGoals.size()));
    // The page shows the loop running. The loop's thread hands its button states to the UI thread, so a
    // look at one instant may come before the hand-over: the page gets a few seconds to show it, and the
    // model's state goes beside the buttons' when they still differ.
    const auto shownRunning = [] {
        return !Widget<QPushButton>("Button16")->isEnabled() && Widget<QPushButton>("Button17")->isEnabled();
    };
    EXPECT_TRUE(WaitUntil(shownRunning, 5000ms))
        << "start button " << Widget<QPushButton>("Button16")->isEnabled() << " (model "
        << form->Button16.enabled() << "), stop button " << Widget<QPushButton>("Button17")->isEnabled()
        << " (model " << form->Button17.enabled() << ")";
}

// The loop rebuilds NextGrid1 from the ad centre every cycle; the user's edit must survive that.
TEST_F(WindowUserPath, CellEditorOpenedWhileTheLoopRunsStaysOpenAcrossTheNextRebuild) {
    ASSERT_NO_FATAL_FAILURE(ChooseTheGroupWithItsGoals());
    if (form->BasicLoop.stopped()) QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton);
    auto* grid = Widget<QTableView>("NextGrid1");
    ASSERT_NE(grid, nullptr);

    // Opened at the start of a cycle's wait, so no rebuild is under way.
    const int waits = Count(kCycleWaitLine, 0);
    ASSERT_TRUE(WaitUntil([&] { return Count(kCycleWaitLine, 0) > waits; }, 60000ms));
    ASSERT_TRUE(WaitUntil([&] { return ViewShowsTheTable(grid); }, 10000ms));
    const QModelIndex cell = grid->model()->index(0, KeywordGrid::TargetRank);
    ASSERT_TRUE(cell.isValid());
    grid->scrollTo(cell);
    grid->setFocus();
    grid->setCurrentIndex(cell);
    QTest::keyClick(grid, Qt::Key_F2);  // the table's edit key
    QPointer<QLineEdit> editor = OpenEditor(grid);
    ASSERT_NE(editor.data(), nullptr);
    ASSERT_EQ(grid->indexWidget(cell), editor.data());
    QTest::keyClicks(editor, QStringLiteral("4"));  // the user is typing

    // The next cycle reloads the group (the table is cleared and filled again) before its wait.
    const int rebuilt = Count(kCycleWaitLine, 0) + 1;
    ASSERT_TRUE(WaitUntil([&] { return Count(kCycleWaitLine, 0) >= rebuilt; }, 60000ms));
    // The table's changes reach the view through the event loop.
    ASSERT_TRUE(WaitUntil([&] { return ViewShowsTheTable(grid); }, 10000ms));
    EXPECT_FALSE(editor.isNull()) << "the rebuild closed the cell editor";
    EXPECT_EQ(OpenEditor(grid), editor.data());
    EXPECT_EQ(grid->indexWidget(grid->model()->index(0, KeywordGrid::TargetRank)), editor.data());
    if (editor) {
        EXPECT_TRUE(editor->text().endsWith(QLatin1Char('4')));
    }

    if (editor) QTest::keyClick(editor, Qt::Key_Escape);
    QTest::mouseClick(Widget<QPushButton>("Button17"), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([] { return form->BasicLoop.stopped(); }, 60000ms));
}

// Bad text typed into number boxes of the one-group page while its loop runs: the setting editor's value
// box with a maximum too large for any number, applied with "설정값 변경", and the wait box with a Korean
// numeral. Each is named in the page's log, the table keeps its maximum, the loop goes on and no bid
// leaves the rows' limits.
TEST_F(WindowUserPath, BadTextInNumberBoxesWhileTheLoopRunsIsNamedAndNothingWrongIsBid) {
    ASSERT_NO_FATAL_FAILURE(ChooseTheGroupWithItsGoals());
    ShowPage(kBidPage);
    if (form->BasicLoop.stopped()) {
        auto* start = Widget<QPushButton>("Button16");
        ASSERT_TRUE(WaitUntil([&] { return start->isEnabled() && start->isVisible(); }, 10000ms))
            << "enabled " << start->isEnabled() << " visible " << start->isVisible();
        QTest::mouseClick(start, Qt::LeftButton);
    }
    ASSERT_TRUE(WaitUntil([] { return !form->BasicLoop.stopped(); }, 10000ms))
        << "tag " << form->BasicLoop.tag();
    // The rivals raise their bids: the loop has bids to make while the boxes hold bad text.
    for (const Goal& goal : kGoals) {
        std::vector<int> raised = goal.rivals;
        for (int& bid : raised) bid += 350;
        server->setCompetitorBids(goal.keyword, kPc, "", raised);
    }
    server->clearRequests();
    const auto named = [](const char* box, const QString& text) {
        const QString start = QStringLiteral("입력값 오류 - ") + QString::fromUtf8(box);
        for (const QString& line : log->texts(0))
            if (line.startsWith(start) && line.contains(QStringLiteral("[") + text + QStringLiteral("]")))
                return true;
        return false;
    };

    const QString huge = QStringLiteral("99999999999999999999");
    Pick("ComboBox1", QStringLiteral("최대값"));
    auto* value = Widget<QLineEdit>("SetVal_Edit");
    ASSERT_NE(value, nullptr);
    value->selectAll();
    QTest::keyClicks(value, huge);
    ASSERT_EQ(form->SetVal_Edit.text(), huge);
    QTest::mouseClick(Widget<QPushButton>("Button14"), Qt::LeftButton);  // "설정값 변경"
    EXPECT_TRUE(named("SetVal_Edit", huge));
    for (const QStringList& row : form->NextGrid1.rows()) EXPECT_NE(row.value(KeywordGrid::MaxBid), huge);

    const QString korean = QStringLiteral("삼");
    auto* wait = Widget<QLineEdit>("BasciWaitTimeEdit");
    ASSERT_NE(wait, nullptr);
    wait->selectAll();
    QInputMethodEvent typed;  // a Korean numeral comes from the input method, not from a key
    typed.setCommitString(korean);
    QApplication::sendEvent(wait, &typed);
    ASSERT_EQ(form->BasciWaitTimeEdit.text(), korean);
    EXPECT_TRUE(WaitUntil([&] { return named("BasciWaitTimeEdit", korean); }, 60000ms));
    // The cycle after it waits the fallback pause and bids again.
    const int waits = Count(QStringLiteral("베이직--------------------------- [10]초 대기 "), 0);
    EXPECT_TRUE(WaitUntil(
        [&] { return Count(QStringLiteral("베이직--------------------------- [10]초 대기 "), 0) > waits; },
        60000ms));
    EXPECT_FALSE(form->BasicLoop.stopped());

    // Every bid within its row's limits in the option file; the raised rivals press "여성의류" against
    // its maximum.
    std::map<std::string, int> maxima;
    const auto words = server->keywordsByText(TheGroup().id);
    for (const Goal& goal : kGoals) maxima[words.at(goal.keyword).id] = goal.maxBid;
    int bids = 0, atMaximum = 0;
    for (const auto& r : server->requests())
        if (r.method == "PUT" && r.path == "/api/ncc/keywords") {
            const auto body = nlohmann::json::parse(r.body, nullptr, false);
            ASSERT_TRUE(body.is_array()) << r.body;
            for (const auto& k : body) {
                const long long bid = std::atoll(k.value("bidAmt", std::string()).c_str());
                const auto maximum = maxima.find(k.value("nccKeywordId", std::string()));
                ASSERT_NE(maximum, maxima.end()) << r.body;
                EXPECT_GE(bid, 70) << r.body;
                EXPECT_LE(bid, maximum->second) << r.body;
                if (maximum->second < 100000 && bid == maximum->second) ++atMaximum;
                ++bids;
            }
        }
    EXPECT_GT(bids, 0);
    EXPECT_GT(atMaximum, 0) << "the capped keyword was bid at its maximum";
    program->ExpectNoErrorReports();

    wait->selectAll();
    QTest::keyClicks(wait, kWaitSeconds);
    QTest::mouseClick(Widget<QPushButton>("Button17"), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([] { return form->BasicLoop.stopped(); }, 60000ms));
}

// The multi-group loop as the user runs it: a group of the full list ticked and moved into the bid-group
// list, the page's defaults ticked, and "그룹 입찰 실행" bids that group's keywords until "그룹 입찰 중지".
TEST_F(WindowUserPath, GroupLoopStartedFromItsButtonBidsTheGroupMovedIntoTheBidList) {
    ASSERT_NO_FATAL_FAILURE(SignedIn());
    // The one-group loop of a test before is stopped from its button first.
    if (!form->BasicLoop.stopped()) {
        ShowPage(kBidPage);
        QTest::mouseClick(Widget<QPushButton>("Button17"), Qt::LeftButton);
    }
    ASSERT_TRUE(WaitUntil([] { return form->BasicLoop.stopped(); }, 60s));
    ShowPage(kGroupPage);
    auto* all = Widget<QTableView>("NextGrid4");
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return all->model()->rowCount() > 0; }, 20s));
    int row = -1;
    for (int r = 0; r < all->model()->rowCount(); ++r)
        if (all->model()->index(r, GroupTable::GroupName).data().toString() == kGroup) row = r;
    ASSERT_GE(row, 0) << "the full list has no " << kGroup.toStdString();
    const QModelIndex tick = all->model()->index(row, GroupTable::Selected);
    all->scrollTo(tick);
    all->setFocus();
    all->setCurrentIndex(tick);
    QTest::keyClick(all, Qt::Key_Space);  // the check box of the current cell
    ASSERT_EQ(tick.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    QTest::mouseClick(Widget<QPushButton>("Button24"), Qt::LeftButton);  // "선택이동[입찰]"
    auto* list = Widget<QTableView>("NextGrid5");
    ASSERT_TRUE(WaitUntil([&] { return list->model()->rowCount() == 1; }, 10s));
    EXPECT_EQ(list->model()->index(0, GroupTable::GroupName).data().toString(), kGroup);

    // Every keyword of the group to rank 2 on PC, from the page's defaults.
    auto* defaults = Widget<QCheckBox>("Multi_BasicCheckBox");
    ASSERT_NE(defaults, nullptr);
    if (!defaults->isChecked()) QTest::mouseClick(defaults, Qt::LeftButton);
    ASSERT_TRUE(form->Multi_BasicCheckBox.checked());
    auto* target = Widget<QLineEdit>("GroupTargerRank");
    ASSERT_NE(target, nullptr);
    target->selectAll();
    QTest::keyClicks(target, QStringLiteral("2"));
    Pick("PCMobileSelect", QStringLiteral("PC"));
    ASSERT_EQ(form->GroupTargerRank.text(), QStringLiteral("2"));

    const auto words = server->keywordsByText(TheGroup().id);
    const auto bidsOfTheGroup = [&] {
        int n = 0;
        for (const auto& r : server->requests())
            if (r.method == "PUT" && r.path == "/api/ncc/keywords")
                for (const auto& [text, k] : words) n += r.body.find(k.id) != std::string::npos;
        return n;
    };
    server->clearRequests();
    QTest::mouseClick(Widget<QPushButton>("Button32"), Qt::LeftButton);  // "그룹 입찰 실행"
    EXPECT_TRUE(WaitUntil([] { return !form->GroupLoop.stopped(); }, 10s));
    auto* start = Widget<QPushButton>("Button32");
    EXPECT_TRUE(WaitUntil([&] { return !start->isEnabled(); }, 10s));  // told from the loop's thread
    // 여성의류 stands at rank 1 after the one-group run: reaching rank 2 takes a bid.
    EXPECT_TRUE(WaitUntil([&] { return bidsOfTheGroup() > 0; }, 120s));
    EXPECT_TRUE(WaitUntil([&] { return server->ownRank(words.at("여성의류").id, kPc) == 2; }, 120s))
        << "rank " << server->ownRank(words.at("여성의류").id, kPc);

    QTest::mouseClick(Widget<QPushButton>("Button33"), Qt::LeftButton);  // "그룹 입찰 중지"
    EXPECT_TRUE(WaitUntil([] { return form->GroupLoop.stopped(); }, 60s));
    EXPECT_TRUE(WaitUntil([&] { return start->isEnabled(); }, 10s));
    program->ExpectNoErrorReports();
}

// The favorites page's BZ settings as the user meets them: "BZ 사용" opens the settings panel; "BZ 실행"
// while the favorites loop does not run is refused and "BZ 중지" is chosen again.
TEST_F(WindowUserPath, BzUseOpensItsSettingsAndBzRunNeedsTheFavoritesLoop) {
    ShowPage(kFavoritesPage);
    auto* run = Widget<QRadioButton>("BZExe");
    auto* stop = Widget<QRadioButton>("BZNotExe");
    auto* use = Widget<QCheckBox>("CheckBox1");
    ASSERT_NE(run, nullptr);
    ASSERT_NE(stop, nullptr);
    ASSERT_NE(use, nullptr);
    EXPECT_FALSE(run->isVisible());  // the BZ settings show only with "BZ 사용"

    QTest::mouseClick(use, Qt::LeftButton, {}, QPoint(8, use->height() / 2));
    EXPECT_TRUE(WaitUntil([&] { return run->isVisible(); }, 5000ms));
    EXPECT_EQ(form->FavoritesTopPanel.height(), 220);

    QTest::mouseClick(run, Qt::LeftButton, {}, QPoint(8, run->height() / 2));
    EXPECT_TRUE(WaitUntil([&] { return stop->isChecked() && !run->isChecked(); }, 5000ms));
    EXPECT_EQ(Count(QStringLiteral("즐겨찾기키워드 입찰실행후 선택 하세요."), 2), 1);
    EXPECT_FALSE(form->BzExeTimer.isActive());
    program->ExpectNoErrorReports();

    QTest::mouseClick(use, Qt::LeftButton, {}, QPoint(8, use->height() / 2));
    EXPECT_TRUE(WaitUntil([&] { return !run->isVisible(); }, 5000ms));
}

}  // namespace
