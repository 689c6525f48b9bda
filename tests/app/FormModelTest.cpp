/*
 * Tests for the TForm3 window model against a FakeHost and, where needed, a FakeBrowser. They
 * check the control tree it builds: page order and captions, starting values, unique names,
 * favorite slots, table layouts and timers. They also check what FormCreate and FormShow set up,
 * how check boxes drive global flags and options, and how errors escaping a handler are reported.
 * Further tests cover the text shown in keyword cells and the request-budget line on the service
 * page.
 */
#include "FakeHost.h"
#include "api/RequestBudget.h"
#include "app/model/KeywordCells.h"
#include "app/model/TForm3.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QSet>
#include <stdexcept>

using namespace velbrin;
using velbrin::testing::FakeBrowser;
using velbrin::testing::FakeHost;

namespace {

struct FormFixture : ::testing::Test {
    FakeHost host;
    TForm3 form;
    FormFixture() { form.setHost(&host); }
    // Finds a control by name and throws on an unknown name, so a mistyped name fails the test
    // with that name rather than through a null pointer.
    Control& control(const char* name) {
        Control* c = form.FindControl(QString::fromUtf8(name));
        if (!c) throw std::runtime_error(std::string("no control ") + name);
        return *c;
    }
};

}  // namespace

TEST_F(FormFixture, SixPagesInOrderWithTheirCaptions) {
    const std::pair<const char*, const char*> expected[] = {
        {"NxTabSheet1", "  Velbrin - 광고관리 "},      {"NxTabSheet3", "  광고계정  관리    "},
        {"NxTabSheet2", "  한그룹 실행/ 설정관리   "}, {"NxTabSheet4", "  그룹 입찰 설정     "},
        {"NxTabSheet6", "   즐겨찾기 입찰   "},        {"NxTabSheet5", "  서비스 신청            "},
    };
    QStringList names, captions;
    // Page controls are listed in tab order, so the sheet names appear as 1, 3, 2, 4, 6, 5 and not
    // in numeric order.
    for (Control* c : form.Controls())
        if (c->kind() == ControlKind::Page) {
            names << c->name();
            captions << c->text();
            // Each page's own page() must equal its tab position, which is names.size()−1 right
            // after it is appended.
            EXPECT_EQ(c->page(), names.size() - 1) << c->name().toStdString();
        }
    ASSERT_EQ(names.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(names[i], QString::fromUtf8(expected[i].first));
        EXPECT_EQ(captions[i], QString::fromUtf8(expected[i].second));
    }
    // The tab strip's item list must match the page captions in the same order.
    EXPECT_EQ(form.NxPageControl1.items(), captions);
    EXPECT_EQ(form.Caption.text(), QStringLiteral("Velbrin - 광고관리"));
}

TEST_F(FormFixture, ControlsStartWithTheirCaptionsAndValues) {
    struct Case {
        const char* name;
        const char* text;
        bool checked;
        bool enabled;
        bool visible;
        int page;
    };
    // A null text leaves the text unchecked. A page of −1 for NewsPanel is none of the six page
    // indices.
    const Case cases[] = {
        {"CheckBox2", "Debug Mode", false, true, true, 5},
        {"RankDataView_CheckBox", "Debug Mode --- 랭킹정보", false, true, true, 5},
        {"Button10", "토큰정보보기", false, true, true, 5},
        {"BizMoneyCheckVal", "-100", false, true, true, 5},
        {"RunTimeCheckBox", "입찰 시간 설정", false, true, true, 5},
        {"RunStartTime", "1", false, true, true, 5},
        {"RunEndTime", "24", false, true, true, 5},
        {"webRefrechTimerCheck", "웹 리프레쉬 실행", false, true, true, 5},
        {"logWriteStartCheckBox", "로그 정보  pc에 기록 하기      ", false, true, true, 5},
        {"Button42", "비즈머니 보기", false, true, true, 5},
        {"BizMoneyWaitTime", "1", false, true, true, 5},
        {"Button16", "한그룹입찰 실행", false, true, true, 2},
        {"Button17", "한그룹입찰 중지", false, false, true, 2},
        {"Button18", "멀티 입찰 실행", false, true, true, 2},
        {"BasciWaitTimeEdit", "10", false, true, true, 2},
        {"Campaign_ComboBox", "캠페인 선택", false, true, true, 2},
        {"DataLoading_Panel", nullptr, false, true, false, 2},
        {"PCMOBILEComboBox", nullptr, false, true, false, 2},
        {"SetVal_Edit", "값입력", false, true, true, 2},
        {"Button12", "아이디 추가", false, true, true, 1},
        {"Button13", "아이디 삭제", false, true, true, 1},
        {"loginCheckBox", "네이버 아이디로 로그인", false, true, true, 1},
        {"Panel23", "아이디 추가중 잠시만 기다리세요...........", false, true, false, 1},
        {"GoBtn", "네이버 아이디 로그인", false, true, true, 0},
        {"Button8", "Go", false, true, true, 0},
        {"AddressPnl", nullptr, false, false, true, 0},
        {"Button32", "그룹 입찰 실행", false, true, true, 3},
        {"Button33", "그룹 입찰 중지", false, true, true, 3},
        {"MaxMoney", "100000", false, true, true, 3},
        {"MinMoney", "70", false, true, true, 3},
        {"BZExe", "BZ 실행", false, true, true, 4},
        {"BZNotExe", "BZ 중지", true, true, true, 4},
        {"CheckBox1", "BZ 사용", false, true, true, 4},
        {"BZTimeStart", "10", false, true, true, 4},
        {"BZTimeEnd", "10", false, true, true, 4},
        {"LabelWaitTimeEdit", "10", false, true, true, 4},
        {"NewsPanel", "*********[알림]", false, true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ControlState s = control(c.name).snapshot();
        if (c.text) {
            EXPECT_EQ(s.text, QString::fromUtf8(c.text));
        }
        EXPECT_EQ(s.checked, c.checked);
        EXPECT_EQ(s.enabled, c.enabled);
        EXPECT_EQ(s.visible, c.visible);
        EXPECT_EQ(control(c.name).page(), c.page);
    }
    // The settings combo's items are checked against one '|'-split string, with the first entry as
    // the starting selection.
    EXPECT_EQ(
        form.ComboBox1.items(),
        QString::fromUtf8("설정 항목 선택|최대값|최소값|목표순위|가감액|PC/Mobile선택|지역설정").split(u'|'));
    EXPECT_EQ(form.ComboBox1.selectedText(), QStringLiteral("설정 항목 선택"));
    EXPECT_EQ(form.PCMobileSelect.selectedText(), QStringLiteral("선택"));
    EXPECT_EQ(form.ID_ComboBox.items(), QStringList{QStringLiteral("아이디 선택")});
    EXPECT_EQ(form.BizMoneyCheckVal.label(),
              QStringLiteral("비즈머니                           원 이하  입찰하지 않음"));
    EXPECT_TRUE(form.Label2.text().startsWith(QStringLiteral("지역 코드 찾기 => ")));
    // The region label ends with the current endpoints' region URL, so it follows whatever
    // endpoints are set when the form is built.
    EXPECT_TRUE(form.Label2.text().endsWith(CurrentEndpoints().VendorRegionCodeUrl));
}

TEST_F(FormFixture, ControlNamesAreUniqueAndFavoriteBoxesAreFoundByName) {
    QSet<QString> names;
    for (Control* c : form.Controls()) {
        EXPECT_FALSE(names.contains(c->name())) << c->name().toStdString();
        names.insert(c->name());
        // A non-empty box() names a grouping control, which must exist and sit on the same page as
        // its member.
        if (!c->box().isEmpty()) {
            Control* box = form.FindControl(c->box());
            ASSERT_NE(box, nullptr) << c->name().toStdString();
            EXPECT_EQ(box->page(), c->page()) << c->name().toStdString();
        }
    }
    // Favorite slot n maps to check box CheckBox(100+n), so slot 3 is CheckBox103, and each slot's
    // grid has KeywordGrid's column count.
    for (int slot = 0; slot < TForm3::FavoriteSlots; ++slot) {
        ASSERT_NE(form.FavoriteCheckBox(slot), nullptr);
        EXPECT_EQ(form.FavoriteCheckBox(slot)->name(), QStringLiteral("CheckBox%1").arg(100 + slot));
        EXPECT_EQ(form.FavoriteGrid(slot)->columnCount(), KeywordGrid::ColumnCount);
    }
    // Indices outside the slot range, here 10 and −1, give nullptr instead of a grid.
    EXPECT_EQ(form.FavoriteGrid(10), nullptr);
    EXPECT_EQ(form.FavoriteGrid(-1), nullptr);
}

TEST_F(FormFixture, TablesHaveTheirLayoutsAndPages) {
    EXPECT_EQ(form.NextGrid1.columnCount(), 44);
    EXPECT_EQ(form.NextGrid3.columnCount(), 44);
    EXPECT_EQ(form.NextGrid4.columnCount(), 10);
    EXPECT_EQ(form.NextGrid5.columnCount(), 11);
    EXPECT_EQ(form.NextGrid_IDLIST.columnCount(), 5);
    int favorites = 0;
    for (const TableSlot& slot : form.Tables()) {
        // A table with tab ≥ 0 belongs to favorite slot tab: it sits on page 4 and is the same
        // object FavoriteGrid(tab) returns, and there must be exactly ten of them.
        if (slot.tab >= 0) {
            EXPECT_EQ(slot.page, 4);
            EXPECT_EQ(slot.table, form.FavoriteGrid(slot.tab));
            ++favorites;
        }
    }
    EXPECT_EQ(favorites, 10);
    // Pages 2 to 5 each have their own log control in order, and page 0 has none.
    EXPECT_EQ(form.PageLog(2), &form.log);
    EXPECT_EQ(form.PageLog(3), &form.log2);
    EXPECT_EQ(form.PageLog(4), &form.log3);
    EXPECT_EQ(form.PageLog(5), &form.log4);
    EXPECT_EQ(form.PageLog(0), nullptr);
}

TEST_F(FormFixture, TimersStartDisabledWithTheirIntervals) {
    const std::pair<ClockTimer*, int> timers[] = {
        {&form.ThreadTimer, 10000},       {&form.ChromeInitTimer, 300},    {&form.TimerGetToken, 600000},
        {&form.webRefrechTimer, 1800000}, {&form.GetBizMoneyTimer, 60000}, {&form.BzExeTimer, 10000}};
    for (auto [timer, interval] : timers) {
        EXPECT_FALSE(timer->isActive());
        EXPECT_EQ(timer->interval(), interval);
    }
}

TEST_F(FormFixture, FormCreateSetsTheHomeAddressAndLoginMode) {
    // The login mode is set to 3 first, so reading 0 afterwards proves that FormCreate resets it.
    SessionCredentials::instance().setAdLoginMode(3);
    form.FormCreate();
    EXPECT_EQ(form.AddressEdt.text(), CurrentEndpoints().AdCenterHomeUrl + QStringLiteral("/"));
    EXPECT_EQ(SessionCredentials::instance().ADLGOIN_MODE(), 0);
}

TEST_F(FormFixture, FormShowCaptionsTabsHidesSpareControlsAndLoadsHome) {
    FakeBrowser browser;
    // A browser that refuses creation drives FormShow down its retry path, with the retry timer
    // started.
    browser.createSucceeds = false;
    form.setBrowser(&browser);
    form.FormCreate();
    // A non-first tab is selected beforehand, so the check below proves FormShow returns to tab 0.
    form.NxPageControl1.setSelected(3);
    form.FormShow();

    EXPECT_EQ(form.Caption.text(), QStringLiteral("Velbrin5 V.24.A1"));
    EXPECT_EQ(form.NxPageControl1.selected(), 0);
    EXPECT_EQ(form.NxPageControl2.selected(), 0);
    EXPECT_EQ(form.FavoritesTopPanel.height(), 116);
    // FormShow numbers the favorite tabs and their check boxes from 1: slot i gets the caption
    // with i+1.
    for (int i = 0; i < 10; ++i) {
        const QString caption = QStringLiteral("즐겨찾기 %1").arg(i + 1);
        EXPECT_EQ(form.NxPageControl2.items().value(i), caption);
        EXPECT_EQ(form.FavoriteCheckBox(i)->text(), caption);
    }
    for (const char* name :
         {"GroupBox5", "Button2", "Button3", "Button4", "Button5", "AutoLogin_CheckBox", "Relogin_time_Edit",
          "AD_ID_NAVER_BUTTON", "ComboBox2", "Button11", "Auth_refreshToken_test",
          "Auth_refreshToken_test_Button9", "Keyword_onoff_Button43", "Keyword_onoff_Button44",
          "Debug_Button40", "Debug_Button41", "PageControl1", "Memo1", "NaverLoginScriptMemo"})
        EXPECT_FALSE(control(name).visible()) << name;
    EXPECT_TRUE(form.CheckBox2.visible());
    EXPECT_EQ(form.BzExeTimer.interval(), 10000);
    EXPECT_FALSE(form.BzExeTimer.isActive());
    // The browser refused creation: the retry timer runs; the home page is asked for.
    EXPECT_EQ(browser.createCalls, 1);
    EXPECT_TRUE(form.ChromeInitTimer.isActive());
    EXPECT_EQ(browser.loaded, QStringList{form.AddressEdt.text()});
}

TEST_F(FormFixture, DebugCheckBoxesSwitchFlagsAndLogOnChannelZero) {
    // userSetChecked runs the box's handler, which sets the global flag. The log checks use
    // endsWith because each line carries a prefix that ends in ']'.
    form.CheckBox2.userSetChecked(true);
    EXPECT_TRUE(DebugMode.load());
    ASSERT_FALSE(form.log.lines().isEmpty());
    EXPECT_TRUE(form.log.lines().last().endsWith(QStringLiteral("] Debug On")));
    form.CheckBox2.userSetChecked(false);
    EXPECT_FALSE(DebugMode.load());
    EXPECT_TRUE(form.log.lines().last().endsWith(QStringLiteral("] Debug Off")));

    form.RankDataView_CheckBox.userSetChecked(true);
    EXPECT_TRUE(RankDataView_Debug.load());
    EXPECT_TRUE(form.log.lines().last().endsWith(QStringLiteral("] RankDataView_Debug On")));
    form.RankDataView_CheckBox.userSetChecked(false);
    EXPECT_FALSE(RankDataView_Debug.load());
    EXPECT_TRUE(form.log.lines().last().endsWith(QStringLiteral("] RankDataView_Debug Off")));
    // Both debug boxes write only to the page-2 log control, named log, so the other page logs
    // stay empty.
    EXPECT_TRUE(form.log4.lines().isEmpty());
    EXPECT_TRUE(form.log2.lines().isEmpty());
}

TEST_F(FormFixture, LogFileCheckBoxDrivesTheLogFileOption) {
    EXPECT_FALSE(ActivityLog::instance().fileOption());
    // Both a user's tick and a plain setChecked change the file option, so the option follows the
    // box's checked state and not only user actions.
    form.logWriteStartCheckBox.userSetChecked(true);
    EXPECT_TRUE(ActivityLog::instance().fileOption());
    form.logWriteStartCheckBox.setChecked(false);
    EXPECT_FALSE(ActivityLog::instance().fileOption());
}

TEST_F(FormFixture, WebRefreshTimerReloadsOnlyWhenTicked) {
    FakeBrowser browser;
    form.setBrowser(&browser);
    form.AddressEdt.setText(QStringLiteral("https://example.test/page"));

    // With the refresh box unticked, calling the handler directly loads nothing.
    form.webRefrechTimerTimer();
    EXPECT_TRUE(browser.loaded.isEmpty());

    // The real timer, ticking fast: unticked, its ticks change nothing.
    int ticks = 0;
    QObject::connect(&form.webRefrechTimer, &ClockTimer::timeout, [&ticks] { ++ticks; });
    // An interval of 0 lets the timer fire again on each pass of the event loop, so several ticks
    // arrive quickly.
    form.webRefrechTimer.setInterval(0);
    form.webRefrechTimer.start();
    ASSERT_TRUE(velbrin::testing::WaitUntil([&ticks] { return ticks >= 3; }));
    EXPECT_TRUE(browser.loaded.isEmpty());

    form.webRefrechTimerCheck.userSetChecked(true);
    // Once the box is ticked, a later tick reloads the address in AddressEdt. The wait's result is
    // not asserted here; the ASSERT after stop() checks it.
    velbrin::testing::WaitUntil([&browser] { return !browser.loaded.isEmpty(); });
    form.webRefrechTimer.stop();
    ASSERT_FALSE(browser.loaded.isEmpty());
    EXPECT_EQ(browser.loaded.last(), QStringLiteral("https://example.test/page"));
}

TEST_F(FormFixture, WebRefreshWithoutBrowserDoesNothing) {
    // No browser was set, so the handler must return without reporting any error.
    form.webRefrechTimerCheck.setChecked(true);
    form.webRefrechTimerTimer();
    EXPECT_TRUE(host.errors.isEmpty());
}

TEST_F(FormFixture, RegionLabelOpensTheRegionPageThroughTheHost) {
    // Clicking the label sends the current region URL to the host's OpenUrl.
    form.Label2.click();
    EXPECT_EQ(host.opened, QStringList{CurrentEndpoints().VendorRegionCodeUrl});
}

TEST_F(FormFixture, RegionLabelRefusesAnAddressThatIsNoWebPage) {
    const Endpoints saved = CurrentEndpoints();
    Endpoints local = saved;
    // A file: URL stands in for an address that is no web page.
    local.VendorRegionCodeUrl = QStringLiteral("file:///bin/sh");
    SetCurrentEndpoints(local);
    form.Label2Click();
    // The saved endpoints are restored before the checks, so a failed expectation cannot leave the
    // local URL in place for later tests.
    SetCurrentEndpoints(saved);
    EXPECT_TRUE(host.opened.isEmpty());
    ASSERT_EQ(host.errors.size(), 1);
}

TEST_F(FormFixture, ErrorEscapingAHandlerIsReportedAndTheProgramGoesOn) {
    // RunHandler catches the exception and passes its message to the host's ReportError. The next
    // handler still runs, and no second error is added.
    form.RunHandler([] { throw std::runtime_error("잘못된 값"); });
    ASSERT_EQ(host.errors.size(), 1);
    EXPECT_EQ(host.errors[0], QStringLiteral("잘못된 값"));
    bool ran = false;
    form.RunHandler([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(host.errors.size(), 1);
}

TEST_F(FormFixture, RadioChoicesOfABoxExcludeEachOther) {
    // Set by the program: a user's choice of "BZ 실행" runs its handler, which refuses it here.
    form.BZExe.setChecked(true);
    EXPECT_TRUE(form.BZExe.checked());
    EXPECT_FALSE(form.BZNotExe.checked());
    // Checking BZNotExe clears BZExe, since both belong to the same box.
    form.BZNotExe.setChecked(true);
    EXPECT_FALSE(form.BZExe.checked());
}

// What the keyword tables show beside what their cells hold.
TEST(KeywordCells, RankZeroIsNotShownAndABidAtItsLimitIsMarked) {
    struct Case {
        int column;
        const char *text, *max, *min, *shown;
    };
    // Rank text is trimmed before comparing, so " 0 " also shows the no-rank word. A bid equal to
    // a limit gets a marker; a bid beyond a limit shows that limit; empty or zero limits count as
    // no limit; and text that is no number is shown unchanged.
    const Case cases[] = {
        {KeywordGrid::CurrentRank, "0", "", "", "미노출"},
        {KeywordGrid::CurrentRank, " 0 ", "", "", "미노출"},
        {KeywordGrid::CurrentRank, "3", "", "", "3"},
        {KeywordGrid::CurrentRank, "", "", "", ""},  // never checked
        {KeywordGrid::BidAmt, "5000", "5000", "70", "5000 (최대)"},
        {KeywordGrid::BidAmt, "70", "5000", "70", "70 (최소)"},
        {KeywordGrid::BidAmt, "640", "5000", "70", "640"},
        // Beyond the row's limits (bid under another option file's limits): not "held at" them.
        {KeywordGrid::BidAmt, "1710", "350", "70", "1710 (최대 350 초과)"},
        {KeywordGrid::BidAmt, "50", "5000", "70", "50 (최소 70 미만)"},
        {KeywordGrid::BidAmt, "640", "", "", "640"},    // no limits set
        {KeywordGrid::BidAmt, "640", "0", "0", "640"},  // limits of 0 are none
        {KeywordGrid::BidAmt, "abc", "5000", "70", "abc"},
        {KeywordGrid::MaxBid, "0", "", "", "0"},  // other columns as they are
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownKeywordCell(c.column, QString::fromUtf8(c.text), QString::fromUtf8(c.max),
                                   QString::fromUtf8(c.min)),
                  QString::fromUtf8(c.shown))
            << c.column << " " << c.text;
}

namespace {

// The service page shows the request budget in force and today's 429 answers, refreshed with the
// watchdog's minute timer.
TEST_F(FormFixture, TheServicePageShowsTheRequestBudgetAndTodays429s) {
    // The budget is a singleton, so it is reset first to keep 429s from other tests out of today's
    // count.
    http::RequestBudget::instance().reset();
    Endpoints e = CurrentEndpoints();
    e.RequestsPerSecond = 10;
    SetCurrentEndpoints(e);
    // The watchdog tick refreshes the budget line on the service page.
    form.ThreadTimerTimer();
    EXPECT_EQ(form.RequestBudgetState.text(),
              QStringLiteral("요청 한도: 초당 10.0회 (설정 10.0회), 오늘 429 응답 0회"));
    // Two 429s in a row: the second halves the rate.
    http::RequestBudget::instance().refused(http::BudgetCustomer(), 10);
    // After two refusals in a row, the rate drops from the configured 10.0 to 5.0 per second, and
    // today's count reads 2.
    http::RequestBudget::instance().refused(http::BudgetCustomer(), 10);
    form.ThreadTimerTimer();
    EXPECT_EQ(form.RequestBudgetState.text(),
              QStringLiteral("요청 한도: 초당 5.0회 (설정 10.0회), 오늘 429 응답 2회"));
    // The budget is reset again so that later tests start from the full configured rate.
    http::RequestBudget::instance().reset();
}

}  // namespace
