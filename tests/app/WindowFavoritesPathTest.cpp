// The favorites page's path through the real window on an X display (run under xvfb-run), with the real
// Qt WebEngine browser against the sandbox: the account is signed in from its chooser, the favorites page
// is opened, its top panel shows every run check box, the bid buttons and the editor (and, with "BZ 사용",
// every BZ setting) whole and without scrolling, "즐겨찾기" fills the tabs from the labels, and a ticked
// slot started from "입찰실행" is bid.
#include "WindowProgram.h"
#include "bidding/KeywordOptions.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "common/Wait.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProgramState.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <cstdio>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::kBidPage;
using velbrin::testing::Q;
using velbrin::testing::WaitUntil;
using velbrin::testing::WindowProgram;

namespace {

constexpr int kFavoritesPage = 4;  // "즐겨찾기 입찰"
constexpr const char* kPc = "naver.search.pc.pl";

const char* const kFirstRow[] = {"Button34",    "CheckBox100",       "CheckBox101",  "CheckBox102",
                                 "CheckBox103", "CheckBox104",       "CheckBox105",  "CheckBox106",
                                 "CheckBox107", "CheckBox108",       "CheckBox109",  "Button36",
                                 "Button38",    "ComboBox3",         "SetVal_Edit2", "Button39",
                                 "Button35",    "LabelWaitTimeEdit", "CheckBox1"};
const char* const kBzSettings[] = {"BZExe",       "BZNotExe",     "BZTimeStart",         "BZTimeEnd",
                                   "BzTime",      "BZMaxWaitCnt", "BzRankCheckWaitTime", "BeforeBizMoneyText",
                                   "BZMoneySet1", "OffWaitTime1", "BZMoneySet2",         "OffWaitTime2"};

class WindowFavoritesPath : public velbrin::testing::WindowSuite {
  protected:
    // The widget is shown whole: inside the top panel, inside the window, and clipped by no parent.
    static void ExpectWhole(QWidget* panel, const char* name) {
        auto* w = panel->findChild<QWidget*>(QString::fromUtf8(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->isVisible()) << name;
        const QRect inPanel(w->mapTo(panel, QPoint(0, 0)), w->size());
        EXPECT_TRUE(panel->rect().contains(inPanel)) << name;
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window->rect().contains(inWindow)) << name;
        EXPECT_EQ(w->visibleRegion(), QRegion(w->rect())) << name << " is partly hidden";
    }

    static void ExpectNoScrolling(QWidget* panel) {
        for (QWidget* up = panel; up; up = up->parentWidget())
            EXPECT_EQ(qobject_cast<QScrollArea*>(up), nullptr) << "the panel lies in a scroll area";
        for (QScrollBar* bar : panel->findChildren<QScrollBar*>()) EXPECT_FALSE(bar->isVisible());
    }
};

TEST_F(WindowFavoritesPath, TheTopPanelShowsEveryControlWholeWithoutScrolling) {
    ShowPage(kFavoritesPage);
    auto* panel = Widget<QWidget>("FavoritesTopPanel");
    ASSERT_NE(panel, nullptr);
    QTest::qWait(100);
    ExpectNoScrolling(panel);
    for (const char* name : kFirstRow) ExpectWhole(panel, name);
    for (const char* name : kBzSettings)
        EXPECT_FALSE(panel->findChild<QWidget*>(QString::fromUtf8(name))->isVisible());

    auto* bz = Widget<QCheckBox>("CheckBox1");
    QTest::mouseClick(bz, Qt::LeftButton, {}, QPoint(8, bz->height() / 2));
    ASSERT_TRUE(form->CheckBox1.checked());
    ASSERT_TRUE(
        WaitUntil([&] { return panel->findChild<QWidget*>(QStringLiteral("BZExe"))->isVisible(); }, 5000ms));
    QTest::qWait(100);
    ExpectNoScrolling(panel);
    for (const char* name : kFirstRow) ExpectWhole(panel, name);
    for (const char* name : kBzSettings) ExpectWhole(panel, name);
    // The tables keep the rest of the page.
    auto* tabs = Widget<QTabWidget>("NxPageControl2");
    EXPECT_TRUE(window->rect().contains(QRect(tabs->mapTo(window, QPoint(0, 0)), tabs->tabBar()->size())));

    QTest::mouseClick(bz, Qt::LeftButton, {}, QPoint(8, bz->height() / 2));
    ASSERT_FALSE(form->CheckBox1.checked());
    ASSERT_TRUE(
        WaitUntil([&] { return !panel->findChild<QWidget*>(QStringLiteral("BZExe"))->isVisible(); }, 5000ms));
}

TEST_F(WindowFavoritesPath, ReloadShowsTheLabelsAndATickedSlotStartedFromItsButtonIsBid) {
    SignedIn();
    if (HasFatalFailure()) return;
    ShowPage(kFavoritesPage);

    // Label A's keywords with rivals to outbid and a target, saved as its options by the program's writer.
    const auto labels = server->labels();
    ASSERT_GE(labels.size(), 2u);
    KeywordGrid options;
    std::vector<std::string> ids;
    for (const auto& c : server->campaigns())
        for (const auto& g : server->groups(c.id))
            for (const auto& k : server->keywords(g.id)) {
                if (k.labelId != labels[0].id) continue;
                ids.push_back(k.id);
                server->setCompetitorBids(k.keyword, kPc, "", {900, 800, 700});
                ASSERT_TRUE(server->setKeywordBid(k.id, 100));
                QStringList row(KeywordGrid::ColumnCount);
                row[KeywordGrid::Selected] = QStringLiteral("False");
                row[KeywordGrid::AdgroupId] = Q(g.id);
                row[KeywordGrid::KeywordId] = Q(k.id);
                row[KeywordGrid::TargetRank] = QStringLiteral("1");
                row[KeywordGrid::MaxBid] = QStringLiteral("100000");
                row[KeywordGrid::MinBid] = QStringLiteral("70");
                row[KeywordGrid::Device] = QStringLiteral("PC");
                row[KeywordGrid::BidStep] = QStringLiteral("100");
                options.addRow(row);
            }
    ASSERT_EQ(ids.size(), 4u);
    SaveKeywordOptions(form->DataFolder(), options, Q(sandbox::kAdvertiserLoginId), Q(labels[0].id));

    QTest::mouseClick(Widget<QPushButton>("Button34"), Qt::LeftButton);
    auto* tabs = Widget<QTabWidget>("NxPageControl2");
    ASSERT_TRUE(WaitUntil([&] { return tabs->tabText(1) == Q(labels[1].name); }, 30000ms));
    EXPECT_EQ(tabs->tabText(0), Q(labels[0].name));
    EXPECT_EQ(Widget<QCheckBox>("CheckBox100")->text(), Q(labels[0].name));
    EXPECT_EQ(Widget<QCheckBox>("CheckBox101")->text(), Q(labels[1].name));
    EXPECT_EQ(tabs->tabText(9), QStringLiteral("즐겨찾기 10"));
    auto* grid = Widget<QTableView>("NextGrid100");
    ASSERT_TRUE(WaitUntil([&] { return grid->model()->rowCount() == 4; }, 10000ms));
    EXPECT_EQ(grid->model()->index(0, KeywordGrid::Keyword).data().toString(), QStringLiteral("여성의류"));
    EXPECT_EQ(grid->model()->index(0, KeywordGrid::TargetRank).data().toString(), QStringLiteral("1"));
    program->ExpectNoErrorReports();

    auto* tick = Widget<QCheckBox>("CheckBox100");
    QTest::mouseClick(tick, Qt::LeftButton, {}, QPoint(8, tick->height() / 2));
    ASSERT_TRUE(form->CheckBox100.checked());
    auto* pause = Widget<QLineEdit>("LabelWaitTimeEdit");
    pause->selectAll();
    QTest::keyClicks(pause, QStringLiteral("3"));
    ASSERT_EQ(form->LabelWaitTimeEdit.text(), QStringLiteral("3"));

    server->clearRequests();
    QTest::mouseClick(Widget<QPushButton>("Button36"), Qt::LeftButton);
    const auto bidFor = [&](const std::string& id) {
        for (const auto& r : server->requests())
            if (r.method == "PUT" && r.path == "/api/ncc/keywords" && r.body.find(id) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil([&] { return bidFor(ids[0]); }, 60000ms));
    EXPECT_TRUE(WaitUntil([&] { return server->ownRank(ids[0], kPc) == 1; }, 60000ms));
    EXPECT_GT(*server->keywordBid(ids[0]), 900);
    EXPECT_TRUE(WaitUntil([] { return !form->Button36.enabled() && form->Button38.enabled(); }, 30000ms));
    // Only the ticked slot is bid: label B's keywords see no rank check.
    for (const auto& r : server->requests()) {
        const QString query = QUrl::fromPercentEncoding(QByteArray::fromStdString(r.query));
        EXPECT_FALSE(query.contains(QStringLiteral("대량키워드0001")) ||
                     query.contains(QStringLiteral("대량키워드0002")))
            << r.target;
    }

    QTest::mouseClick(Widget<QPushButton>("Button38"), Qt::LeftButton);
    EXPECT_TRUE(form->LabelLoop.waitStopped(std::chrono::seconds(60)));
    EXPECT_TRUE(WaitUntil([] { return form->Button36.enabled() && !form->Button38.enabled(); }, 10000ms));
}

// BZ pauses the ticked slot's keywords for its off-time; the user chooses "BZ 중지" and closes the window
// in that time: the keywords are on again in the ad centre before the window goes. Each loop's page says
// that its stop was asked and when it takes effect (saved as pictures when VELBRIN_VIEW_SHOTS names a
// folder). The tests after this one get the program started again.
TEST_F(WindowFavoritesPath, BzStoppedAndTheWindowClosedDuringTheOffTimeLeaveNoKeywordOff) {
    SignedIn();
    if (HasFatalFailure()) return;
    startAgain = true;
    const QString shots = qEnvironmentVariable("VELBRIN_VIEW_SHOTS");
    const auto shoot = [&](const char* name) {
        if (shots.isEmpty()) return;
        QDir().mkpath(shots);
        QApplication::processEvents();
        EXPECT_TRUE(window->grab().save(QDir(shots).filePath(QString::fromUtf8(name))));
    };

    // The one-group loop and the group loop run; their stop is asked from their pages.
    ShowPage(kBidPage);
    Pick("Campaign_ComboBox", QStringLiteral("파워링크#1 쇼핑몰"));
    Pick("Group_ComboBox", QStringLiteral("신발"));
    QTest::mouseClick(Widget<QPushButton>("Button16"), Qt::LeftButton);
    auto* basicState = Widget<QLabel>("BasicLoopState");
    ASSERT_TRUE(
        WaitUntil([&] { return basicState->text().startsWith(QStringLiteral("상태: 대기중 - ")); }, 60000ms));
    QTest::mouseClick(Widget<QPushButton>("Button17"), Qt::LeftButton);
    EXPECT_TRUE(
        basicState->text().startsWith(QStringLiteral("상태: 중지 요청됨 - 대기가 끝나면 중지 (대기 ")))
        << basicState->text().toStdString();
    shoot("basic-loop-stopping.png");
    ShowPage(3);
    QTest::mouseClick(Widget<QPushButton>("Button32"), Qt::LeftButton);
    auto* groupState = Widget<QLabel>("GroupLoopState");
    ASSERT_TRUE(WaitUntil([&] { return groupState->text() != QStringLiteral("상태: 중지됨"); }, 30000ms));
    QTest::mouseClick(Widget<QPushButton>("Button33"), Qt::LeftButton);
    EXPECT_TRUE(groupState->text().startsWith(QStringLiteral("상태: 중지 요청됨 - 그룹 순회가 끝나면 중지")))
        << groupState->text().toStdString();
    shoot("group-loop-stopping.png");

    // Favorites: slot A ticked and running, BZ on all day, a spend past the threshold.
    ShowPage(kFavoritesPage);
    QTest::mouseClick(Widget<QPushButton>("Button34"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return form->NextGrid100.rowCount() == 4; }, 30000ms));
    if (!form->CheckBox100.checked()) {
        auto* tick = Widget<QCheckBox>("CheckBox100");
        QTest::mouseClick(tick, Qt::LeftButton, {}, QPoint(8, tick->height() / 2));
    }
    std::vector<std::string> slotA;
    for (const QStringList& row : form->NextGrid100.rows())
        if (!server->keyword(row.value(KeywordGrid::KeywordId).toStdString())->userLock)
            slotA.push_back(row.value(KeywordGrid::KeywordId).toStdString());
    ASSERT_FALSE(slotA.empty());
    QTest::mouseClick(Widget<QPushButton>("Button36"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([] { return form->Button38.enabled(); }, 30000ms));
    auto* bzUse = Widget<QCheckBox>("CheckBox1");
    if (!form->CheckBox1.checked())
        QTest::mouseClick(bzUse, Qt::LeftButton, {}, QPoint(8, bzUse->height() / 2));
    // The whole day: a run that crosses the hour still gets its cycle.
    const auto type = [](const char* name, const QString& text) {
        auto* edit = Widget<QLineEdit>(name);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    type("BZTimeStart", QStringLiteral("0"));
    type("BZTimeEnd", QStringLiteral("24"));
    type("BZMoneySet1", QStringLiteral("100"));
    type("BZMoneySet2", QStringLiteral("100000000"));
    type("OffWaitTime1", QStringLiteral("120"));
    auto* bzOn = Widget<QRadioButton>("BZExe");
    ASSERT_TRUE(WaitUntil([&] { return bzOn->isVisible(); }, 5000ms));
    QTest::mouseClick(bzOn, Qt::LeftButton, {}, QPoint(8, bzOn->height() / 2));
    ASSERT_TRUE(form->BzExeTimer.isActive()) << log->texts(2).join(QLatin1Char('\n')).toStdString();
    const std::int64_t before = server->balance();
    while (before - server->balance() < 100) ASSERT_GT(server->chargeClicks(1), 0);
    form->BzExeTimer.setInterval(1000);  // the next tick in a second, not in "비즈머니확인시간" minutes

    // In the off-time: "BZ 중지", then the window's close, answered Yes.
    bool offWhileWaiting = false, onAtClose = false, closed = false;
    program->errors.answerYes = true;
    log->onLine = [&](int, const QString& text) {
        if (!text.startsWith(QStringLiteral("BZ 비즈머니 차액초과 대기:: Start wait time=>"))) return;
        QTimer::singleShot(500, [&] {
            offWhileWaiting = true;
            for (const std::string& id : slotA)
                offWhileWaiting = offWhileWaiting && server->keyword(id)->userLock;
            // The favorites page says why its loop is not bidding, and that it comes back.
            EXPECT_EQ(Widget<QLabel>("LabelLoopState")->text(),
                      QStringLiteral("상태: BZ 작업중 - 키워드 OFF/ON 후 다시 시작"));
            auto* stop = Widget<QRadioButton>("BZNotExe");
            QTest::mouseClick(stop, Qt::LeftButton, {}, QPoint(8, stop->height() / 2));
            EXPECT_TRUE(form->BZNotExe.checked());
            shoot("favorites-bz-off-time.png");
            closed = window->close();
            onAtClose = true;
            for (const std::string& id : slotA) onAtClose = onAtClose && !server->keyword(id)->userLock;
        });
    };
    ASSERT_TRUE(WaitUntil([&] { return closed; }, 120000ms));
    log->onLine = nullptr;
    EXPECT_TRUE(offWhileWaiting);
    EXPECT_TRUE(onAtClose);  // on before the window went, not only by the cycle after it
    for (const std::string& id : slotA) EXPECT_FALSE(server->keyword(id)->userLock) << id;
    program->ExpectNoErrorReports();
    ResetShutdown();
}

}  // namespace
