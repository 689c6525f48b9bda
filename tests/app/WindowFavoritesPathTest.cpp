// The favorites page's path through the real window on an X display (run under xvfb-run), with the real
// Qt WebEngine browser against the sandbox: the account is signed in from its chooser, the favorites page
// is opened, its top panel shows every run check box, the bid buttons and the editor (and, with "BZ 사용",
// every BZ setting) whole and without scrolling, "즐겨찾기" fills the tabs from the labels, and a ticked
// slot started from "입찰실행" is bid.
#include "WindowProgram.h"
#include "bidding/KeywordOptions.h"
#include "common/Endpoints.h"
#include "common/SessionCredentials.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProgramState.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <csignal>
#include <cstdio>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::Q;
using velbrin::testing::WaitUntil;
using velbrin::testing::WindowProgram;

namespace {

constexpr int kBidPage = 2;        // "한그룹 실행/ 설정관리", where the account is chosen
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
    static void SignIn() {
        if (!SessionCredentials::instance().CustomerId().isEmpty()) return;
        ShowPage(kBidPage);
        program->SignIn(sandbox::kAdvertiserLoginId);
        ASSERT_EQ(SessionCredentials::instance().CustomerId(),
                  QString::number(sandbox::kAdvertiserCustomerId));
    }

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
    SignIn();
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
    EXPECT_TRUE(program->errors.errors.isEmpty())
        << program->errors.errors.join(QStringLiteral("; ")).toStdString();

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

}  // namespace
