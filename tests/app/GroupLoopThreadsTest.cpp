// The multi-group loop on its worker thread against the sandbox: it sweeps the bid-group list in order,
// uses the page's defaults when ticked, leaves groups without options alone, idles on an empty list,
// survives rows deleted during a sweep and mistyped settings, stops after the sweep (or between groups
// on shutdown), and the watchdog restarts it after a failure.
#include "RetrievalFormFixture.h"
#include "common/SharedState.h"
#include "common/Wait.h"
#include "tests/support/LoopLines.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QUrlQuery>
#include <atomic>
#include <chrono>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// The two lines each sweep's channel-1 log is expected to open with, in this order; the first test
// compares the log's first two lines against them.
const QString kBeginLines[] = {QString::fromUtf8("**************** 멀티 처리 시작"),
                               QString::fromUtf8("그룹입찰 시작")};
// The last channel-1 line once the loop's thread ends; tests check for it after a stop by the
// button, after a shutdown and after a failure alike.
const QString kDoneLine = QString::fromUtf8(">>>>>>>>>>>>>>>>> 멀티 그룹입찰 쓰레드 종료 Done............");

// Builds the completion line expected for group g. The campaign name is passed in because
// GroupInfo carries only the campaign id, which CampaignName resolves.
QString Done(const sandbox::GroupInfo& g, const QString& campaignName) {
    return QString::fromUtf8(">>>>> 캠패인 [%1] 그룹 [%2] 작업 완료").arg(campaignName, Q(g.name));
}

// Each test fills the bid-group list, steers the running loop from clock.onWait, which is called
// with each wait the loop asks for, and then reads back the sandbox's recorded requests and the
// log channels.
class GroupLoopThreads : public RetrievalForm {
  protected:
    // The loop waits on this test clock, not in real time; elapsed() adds up the waits asked for,
    // so five one-second idles read as 5000.
    ScopedTestClock clock;

    // Stops the loop and waits up to a minute before the base fixture tears down, so a test that
    // failed while the worker ran does not leave its thread running.
    void TearDown() override {
        form.Button33Click();
        EXPECT_TRUE(form.GroupLoop.waitStopped(std::chrono::seconds(60)));
        RetrievalForm::TearDown();
    }
    // Finds the group's campaign by id among the sandbox campaigns; an empty string when none
    // matches.
    QString CampaignName(const sandbox::GroupInfo& g) const {
        for (const auto& c : server_->campaigns())
            if (c.id == g.campaignId) return Q(c.name);
        return {};
    }
    // The group ids of the keyword loads, in order.
    QStringList KeywordLoads() const {
        QStringList ids;
        // Only GET /api/ncc/keywords counts as a load, and its nccAdgroupId query item names the
        // group, so the list shows which groups a sweep reached and in what order.
        for (const auto& r : server_->requests())
            if (r.method == "GET" && r.path == "/api/ncc/keywords")
                ids << QUrlQuery(Q(r.query)).queryItemValue(QStringLiteral("nccAdgroupId"));
        return ids;
    }
    int BidUpdates() const {
        int n = 0;
        // Each PUT to /api/ncc/keywords adds one, the bool converting to 0 or 1.
        for (const auto& r : server_->requests()) n += r.method == "PUT" && r.path == "/api/ncc/keywords";
        return n;
    }
    // True when a request carried an empty id: a path that ends right after the adgroups or
    // campaigns slash, or an nccAdgroupId item with no value followed by another item.
    bool AnyRequestForAnEmptyId() const {
        for (const auto& r : server_->requests())
            if (r.path == "/api/ncc/adgroups/" || r.path == "/api/ncc/campaigns/" ||
                r.target.find("nccAdgroupId=&") != std::string::npos)
                return true;
        return false;
    }
    // Returns an empty string when the channel has no lines, so callers can compare without
    // checking the size first.
    QString LastLine(int channel = 1) const {
        const QStringList lines = log_->texts(channel);
        return lines.isEmpty() ? QString() : lines.last();
    }
    // Marks the pause after a group: a 10000 ms wait while the last channel-1 line ends in 작업 완료.
    // Idle waits and window holds don't match, so tests act between groups only.
    bool AfterAGroup(std::int64_t ms) const {
        return ms == 10000 && LastLine().endsWith(QString::fromUtf8("작업 완료"));
    }
    // Bounded at 60 seconds, so a loop that never stops fails the assertion instead of hanging the
    // test.
    bool WaitStopped() { return form.GroupLoop.waitStopped(std::chrono::seconds(60)); }
    QStringList Ids(std::initializer_list<sandbox::GroupInfo> groups) const {
        QStringList ids;
        for (const auto& g : groups) ids << Q(g.id);
        return ids;
    }
    // Writes the group's option file with one '^'-joined record per sandbox keyword. Only the
    // target rank and device vary; every other field is the same for each record.
    void WriteTargets(const sandbox::GroupInfo& g, int target, const char* device) {
        QStringList records;
        for (const auto& k : server_->keywords(g.id))
            records << QStringList{QStringLiteral("False"),
                                   Q(g.id),
                                   Q(k.id),
                                   Q(k.keyword),
                                   QString::number(target),
                                   QStringLiteral("0"),
                                   QStringLiteral("5000"),
                                   QStringLiteral("70"),
                                   QString::fromUtf8(device),
                                   QStringLiteral("100"),
                                   QStringLiteral("09680101"),
                                   QStringLiteral("False")}
                           .join(QLatin1Char('^'));
        writeOptions(Q(g.id), records);
    }
};

// Only clothes gets options, and stop is pressed during the first group's pause, yet all three
// groups are loaded. The three 10000 ms pauses give 30000, so the stop takes effect only after the
// sweep.
TEST_F(GroupLoopThreads, SweepsTheListInOrderAndAStopEndsAfterTheSweep) {
    const auto shoes = group("신발"), clothes = group("의류 메인"), empty = group("빈 그룹");
    for (const auto& g : {shoes, clothes, empty}) AddToBidList(g);
    WriteTargets(clothes, 1, "PC");
    std::atomic<bool> buttonsRunning{false};
    std::atomic<int> waits{0};
    clock.onWait = [&](std::int64_t ms) {
        if (!AfterAGroup(ms)) return;
        // Acts on the first pause only, and records that the start button was disabled and the
        // stop button enabled while the loop ran.
        if (++waits == 1) {
            buttonsRunning = !form.Button32.enabled() && form.Button33.enabled();
            form.Button33Click();  // stop pressed while the first group's wait runs
        }
    };
    form.Button32Click();
    ASSERT_TRUE(WaitStopped());

    EXPECT_EQ(KeywordLoads(), Ids({shoes, clothes, empty}));  // the whole sweep, in the list's order
    EXPECT_EQ(clock.elapsed(), 30000);
    // Only clothes has an option file, so these bid updates come from its keywords.
    EXPECT_GT(BidUpdates(), 0);
    EXPECT_TRUE(buttonsRunning.load());
    EXPECT_TRUE(form.Button32.enabled());
    EXPECT_FALSE(form.Button33.enabled());
    // After a stop by the button the tag is 0; the watchdog test shows that a tag left at 0 keeps
    // the watchdog from restarting the loop.
    EXPECT_EQ(form.GroupLoop.tag(), 0);
    const QStringList lines = log_->texts(1);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.mid(0, 2), (QStringList{kBeginLines[0], kBeginLines[1]}));
    EXPECT_EQ(lines.last(), kDoneLine);
    QStringList finished;
    for (const QString& line : lines)
        if (line.endsWith(QString::fromUtf8("작업 완료"))) finished << line;
    // Every group logs its completion in list order, including the two that had nothing to bid.
    EXPECT_EQ(finished, (QStringList{Done(shoes, CampaignName(shoes)), Done(clothes, CampaignName(clothes)),
                                     Done(empty, CampaignName(empty))}));
    // clothes, the group with options, logs a select_group_multi line with its campaign id and
    // name and its group id and name.
    EXPECT_TRUE(lines.contains(
        QString::fromUtf8(">>>>>>> select_group_multi [%1][%2]][%3][%4]")
            .arg(Q(clothes.campaignId), CampaignName(clothes), Q(clothes.id), Q(clothes.name))));
}

// With Multi_BasicCheckBox ticked and the device select still on 선택, the file's target 5 and
// MOBILE give way to target 1, max 100000, min 70, step 10 and device PC on every row.
TEST_F(GroupLoopThreads, TickedDefaultsReplaceTheOptionsWithDevicePcForThePrompt) {
    const auto clothes = group("의류 메인");
    AddToBidList(clothes);
    WriteTargets(clothes, 5, "MOBILE");
    form.Multi_BasicCheckBox.setChecked(true);
    ASSERT_EQ(form.PCMobileSelect.selectedText(), QString::fromUtf8("선택"));
    clock.onWait = [&](std::int64_t ms) {
        if (AfterAGroup(ms)) form.Button33Click();
    };
    form.Button32Click();
    ASSERT_TRUE(WaitStopped());
    // One grid row per sandbox keyword of the group, so each keyword went through the defaults.
    ASSERT_EQ(form.NextGrid3.rowCount(), static_cast<int>(server_->keywords(clothes.id).size()));
    for (const QStringList& row : form.NextGrid3.rows()) {
        EXPECT_EQ(row[KeywordGrid::Device], QStringLiteral("PC"));
        EXPECT_EQ(row[KeywordGrid::TargetRank], QStringLiteral("1"));
        EXPECT_EQ(row[KeywordGrid::MaxBid], QStringLiteral("100000"));
        EXPECT_EQ(row[KeywordGrid::MinBid], QStringLiteral("70"));
        EXPECT_EQ(row[KeywordGrid::BidStep], QStringLiteral("10"));
    }
    EXPECT_GT(BidUpdates(), 0);
}

// With no option file, the group's three keywords are still loaded into the grid with empty
// targets. No bid update and no impression-preview request is sent.
TEST_F(GroupLoopThreads, AGroupWithoutOptionFileIsLoadedButNotBid) {
    AddToBidList(group("신발"));
    clock.onWait = [&](std::int64_t ms) {
        if (AfterAGroup(ms)) form.Button33Click();
    };
    form.Button32Click();
    ASSERT_TRUE(WaitStopped());
    ASSERT_EQ(form.NextGrid3.rowCount(), 3);
    for (const QStringList& row : form.NextGrid3.rows()) EXPECT_TRUE(row[KeywordGrid::TargetRank].isEmpty());
    EXPECT_EQ(BidUpdates(), 0);
    for (const auto& r : server_->requests())
        EXPECT_NE(r.path.rfind("/api/ncc/impression-preview", 0), 0u) << r.target;
}

// With no groups, each sweep idles for at least a second. The stop pressed on the fifth idle ends
// the loop with no sixth wait, giving 5 × 1000 = 5000 and no requests at all.
TEST_F(GroupLoopThreads, AnEmptyListIdlesASecondBetweenSweeps) {
    std::atomic<int> idles{0};
    std::atomic<bool> shortWait{false};
    clock.onWait = [&](std::int64_t ms) {
        if (ms < 1000) shortWait = true;
        if (++idles == 5) form.Button33Click();
    };
    form.Button32Click();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(idles.load(), 5);
    EXPECT_FALSE(shortWait.load());
    EXPECT_EQ(clock.elapsed(), 5000);
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_EQ(LastLine(), kDoneLine);
}

// A row holding only a campaign name has no ids. Each sweep logs it as skipped and idles one
// second like an empty list, so three sweeps give three log lines and 3000 ms.
TEST_F(GroupLoopThreads, AListOfRowsWithoutIdsIdlesLikeAnEmptyOne) {
    QStringList blank(GroupTable::ColumnCount);
    blank[GroupTable::CampaignName] = QStringLiteral("빈 줄");
    form.NextGrid5.addRow(blank);
    std::atomic<int> idles{0};
    clock.onWait = [&](std::int64_t ms) {
        EXPECT_EQ(ms, 1000);
        if (++idles == 3) form.Button33Click();
    };
    form.Button32Click();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(log_->texts(1).count(QString::fromUtf8(">>>>> 캠패인 [빈 줄] 그룹 [] 아이디 없음 - 건너뜀")),
              3);
    EXPECT_EQ(clock.elapsed(), 3000);
    EXPECT_TRUE(server_->requests().empty());
}

// Rows ticked and deleted with "선택삭제" while the wait after the first group runs.
struct DeleteCase {
    // Shown in the test name through the instantiation's name generator and by PrintTo.
    const char* name;
    std::vector<int> deleted;  // rows of the list [A, B, C]
    std::vector<int> swept;    // the groups loaded, by their place in [A, B, C]
};

// Lets gtest print a failing case by its name instead of the struct's raw bytes.
void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}

class RowsDeletedDuringASweep : public GroupLoopThreads, public ::testing::WithParamInterface<DeleteCase> {};

// At the first group's pause the listed rows are ticked, deleted with Button1Click and then stop
// is pressed. The sweep goes on over whatever rows remain and must never ask for an empty id.
TEST_P(RowsDeletedDuringASweep, EndOrShortenTheSweepWithoutARequestForAnEmptyId) {
    const DeleteCase c = GetParam();
    const sandbox::GroupInfo groups[] = {group("신발"), group("의류 메인"), group("빈 그룹")};
    for (const auto& g : groups) AddToBidList(g);
    std::atomic<int> waits{0};
    clock.onWait = [&](std::int64_t ms) {
        if (!AfterAGroup(ms) || ++waits != 1) return;
        for (int row : c.deleted) form.NextGrid5.setCell(GroupTable::Selected, row, QStringLiteral("True"));
        form.Button1Click();
        form.Button33Click();
    };
    form.Button32Click();
    ASSERT_TRUE(WaitStopped());
    QStringList expected;
    for (int i : c.swept) expected << Q(groups[i].id);
    EXPECT_EQ(KeywordLoads(), expected);
    EXPECT_FALSE(AnyRequestForAnEmptyId());
    EXPECT_EQ(LastLine(), kDoneLine);
}

// In TheFirst, deleting A leaves [B, C] while the loop's next position is 1, which now holds C. B
// is passed over, so the loads are A then C.
INSTANTIATE_TEST_SUITE_P(GroupLoop, RowsDeletedDuringASweep,
                         ::testing::Values(DeleteCase{"AllAfterTheFirst", {1, 2}, {0}},
                                           DeleteCase{"TheLast", {2}, {0, 1}},
                                           DeleteCase{"TheFirst", {0}, {0, 2}},  // rows are read by position
                                           DeleteCase{"All", {0, 1, 2}, {0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The blank row ahead of clothes is skipped with its log line, and only clothes is loaded.
TEST_F(GroupLoopThreads, ARowWithoutIdsIsSkippedWithALogLine) {
    const auto clothes = group("의류 메인");
    QStringList blank(GroupTable::ColumnCount);
    blank[GroupTable::CampaignName] = QStringLiteral("빈 줄");
    form.NextGrid5.addRow(blank);
    AddToBidList(clothes);
    clock.onWait = [&](std::int64_t ms) {
        if (AfterAGroup(ms)) form.Button33Click();
    };
    form.Button32Click();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(KeywordLoads(), QStringList{Q(clothes.id)});
    EXPECT_FALSE(AnyRequestForAnEmptyId());
    EXPECT_TRUE(
        log_->texts(1).contains(QString::fromUtf8(">>>>> 캠패인 [빈 줄] 그룹 [] 아이디 없음 - 건너뜀")));
}

// An "abc" wait and a "1.5" start hour with the window ticked are logged, and the loop keeps
// sweeping.
TEST_F(GroupLoopThreads, MistypedSettingsAreLoggedAndTheLoopGoesOn) {
    const auto shoes = group("신발"), empty = group("빈 그룹");
    AddToBidList(shoes);
    AddToBidList(empty);
    form.BidWaitTimeSec.setText(QStringLiteral("abc"));
    form.RunTimeCheckBox.setChecked(true);
    form.RunStartTime.setText(QStringLiteral("1.5"));
    form.Button32Click();
    // Four loads mean two full sweeps of the two groups, so the thread outlived the bad settings.
    ASSERT_TRUE(WaitUntil([&] { return KeywordLoads().size() >= 4; }));  // two sweeps: the thread lives on
    form.Button33Click();
    ASSERT_TRUE(WaitStopped());
    const QStringList loads = KeywordLoads();
    // Even loads are shoes and odd ones are empty, repeating the list's order each sweep.
    for (int i = 0; i < loads.size(); ++i) EXPECT_EQ(loads[i], Q((i % 2 ? empty : shoes).id)) << i;
    EXPECT_EQ(loads.size() % 2, 0);  // the stop came at the end of a sweep
    // A wait that is no whole number waits the fallback pause after each group, not none.
    EXPECT_EQ(clock.elapsed(), static_cast<std::int64_t>(loads.size()) * kLabelPauseFallbackSeconds * 1000);
    const QStringList lines = log_->texts(1);
    // per group: the window's start hour; each box named once while it holds the same text
    EXPECT_EQ(lines.count(QString::fromUtf8("멀티 Exception message: '1.5' is not a valid integer value")),
              loads.size());
    EXPECT_EQ(lines.count(QString::fromUtf8(
                  "입력값 오류 - BidWaitTimeSec(대시간(초단위)) [abc]: 0 ~ 86400 사이의 정수를 입력하세요")),
              1);
    EXPECT_EQ(
        lines.count(QString::fromUtf8("입력값 오류 - RunStartTime [1.5]: 0 ~ 24 사이의 정수를 입력하세요")),
        1);
    // No window-hold line appears: with the start hour unreadable, groups are not held back.
    EXPECT_FALSE(lines.contains(kWindowLine));
}

// The window is 9 to 18 and the clock starts at midnight, so each group is held with one 10000 ms
// wait and the window line instead of being loaded. Three holds give 30000 and no requests.
TEST_F(GroupLoopThreads, AClosedWindowLeavesEveryGroupOutWithOneWaitEach) {
    for (const char* name : {"신발", "의류 메인", "빈 그룹"}) AddToBidList(group(name));
    form.RunTimeCheckBox.setChecked(true);
    form.RunStartTime.setText(QStringLiteral("9"));
    form.RunEndTime.setText(QStringLiteral("18"));
    // the test clock's day starts at midnight, outside 9-18
    std::atomic<int> holds{0};
    clock.onWait = [&](std::int64_t ms) {
        // Counts only holds that follow the window line. The stop on the third hold ends the loop
        // after one full sweep.
        if (ms == 10000 && LastLine() == kWindowLine && ++holds == 3) form.Button33Click();
    };
    form.Button32Click();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(log_->texts(1).count(kWindowLine), 3);
    EXPECT_EQ(clock.elapsed(), 30000);
    EXPECT_TRUE(server_->requests().empty());
}

// The shutdown arrives during the pause after shoes, so only shoes is loaded and the done line
// still comes last.
TEST_F(GroupLoopThreads, ShutdownBetweenGroupsSendsNothingMore) {
    for (const char* name : {"신발", "의류 메인", "빈 그룹"}) AddToBidList(group(name));
    std::atomic<int> waits{0};
    clock.onWait = [&](std::int64_t ms) {
        if (!AfterAGroup(ms) || ++waits != 1) return;
        // the window closes during the wait, as closing does: no longer wanted, stop asked, waits end
        form.GroupLoop.setTag(0);
        form.GroupLoop.requestStop();
        RequestShutdown();
    };
    form.Button32Click();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(KeywordLoads(), QStringList{Q(group("신발").id)});
    EXPECT_EQ(LastLine(), kDoneLine);
}

TEST_F(GroupLoopThreads, WatchdogRestartsTheLoopAfterAFailureEndedItsThread) {
    const auto shoes = group("신발");
    AddToBidList(shoes);
    // One malformed keyword-load body ends the loop's thread with the tag still 1 and the start
    // button enabled again.
    server_->setFaults({.pathPrefix = "/api/ncc/keywords", .count = 1, .malformedBody = true});
    form.Button32Click();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(form.GroupLoop.tag(), 1);
    EXPECT_EQ(LastLine(), kDoneLine);
    EXPECT_TRUE(form.Button32.enabled());

    log_->clear();
    server_->clearRequests();
    clock.onWait = [&](std::int64_t ms) {
        if (AfterAGroup(ms)) form.Button33Click();
    };
    // Starting the timer for a minute and advancing the clock by 60000 gives exactly one watchdog
    // tick. Stopping the timer right after prevents further restarts during the rerun.
    form.ThreadTimer.start(60000);
    clock.advance(60000);  // a watchdog tick as the timer gives it when its minute has passed
    form.ThreadTimer.stop();
    ASSERT_TRUE(WaitStopped());
    EXPECT_EQ(log_->texts(0).first(), QString::fromUtf8("GroupLoop 강제 종료됨. 다시 실행"));
    EXPECT_EQ(KeywordLoads(), QStringList{Q(shoes.id)});
    EXPECT_EQ(LastLine(), kDoneLine);
    EXPECT_EQ(form.GroupLoop.tag(), 0);
    log_->clear();
    // After a stop by the button the tag is 0, so a direct tick restarts nothing and logs nothing
    // on channel 0.
    form.ThreadTimerTimer();  // stopped by its button: left alone
    EXPECT_TRUE(form.GroupLoop.stopped());
    EXPECT_TRUE(log_->texts(0).isEmpty());
}

}  // namespace
