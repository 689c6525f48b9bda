// The history's path through the real window on an X display (run under xvfb-run), against the sandbox:
// after the one-group loop has bid the group for a few cycles, a click on a keyword's row and on
// "입찰기록 보기" opens the keyword's chart: its ranks move toward the target (rank 1 on top, the target
// drawn as a line), the bids and the bidding hours are drawn, and the chart follows the loop's new checks.
// With the learned estimator chosen on the page, the chart draws its estimate beside the bid.
#include "WindowProgram.h"
#include "app/qt/HistoryDialog.h"
#include "app/qt/QtFormHost.h"
#include "bidding/BidEstimator.h"
#include "bidding/KeywordOptions.h"
#include "common/SessionCredentials.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"

#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QChart>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QValueAxis>
#include <algorithm>
#include <map>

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

constexpr const char* kPc = "naver.search.pc.pl";
constexpr const char* kKeyword = "여성의류";
constexpr int kTarget = 1;

// Records errors as the window suites do, and shows the history window as the program does.
struct HistoryHost : velbrin::testing::FakeHost {
    explicit HistoryHost(QWidget* parent) : view(parent) {}
    void ShowHistory(const HistoryChoice& choice) override { view.ShowHistory(choice); }
    QtFormHost view;
};

class WindowHistoryPath : public velbrin::testing::WindowSuite {
  protected:
    static inline HistoryHost* host = nullptr;

    static void SetUpTestSuite() {
        WindowSuite::SetUpTestSuite();
        if (!form) return;
        host = new HistoryHost(window);
        form->setHost(host);
    }

    static void TearDownTestSuite() {
        if (form) form->setHost(&program->errors);
        WindowSuite::TearDownTestSuite();
        delete host;
        host = nullptr;
    }

    // The ranks of the keyword's stored checks (those that found it shown), in order.
    static std::vector<int> StoredRanks(const QString& keywordId) {
        std::vector<int> out;
        if (const auto store = HistoryStore::OpenToRead(program->form->HistoryFilePath()))
            for (const BidHistoryRecord& r : store->select({.keywordId = keywordId}))
                if (r.kind == BidHistoryKind::Rank && r.rank.value_or(0) >= 1) out.push_back(*r.rank);
        return out;
    }

    // The keyword of the chosen group, its rivals and its bid set, and its option file saved with the target
    // and steps of 100 won. Its id.
    static std::string PrepareKeyword(const char* keyword, const std::vector<int>& rivals, int bid,
                                      int targetRank) {
        const sandbox::GroupInfo group =
            server->groupNamed(kGroup.toStdString()).value_or(sandbox::GroupInfo{});
        std::string id;
        for (const auto& k : server->keywords(group.id))
            if (k.keyword == keyword) id = k.id;
        if (id.empty()) return id;
        server->setCompetitorBids(keyword, kPc, "", rivals);
        server->setKeywordBid(id, bid);
        KeywordGrid options;
        AddKeywordOption(options, group.id, id, Q(keyword), targetRank);
        SaveKeywordOptions(program->form->DataFolder(), options, Q(sandbox::kAdvertiserLoginId), Q(group.id));
        return id;
    }

    // The user clicks the keyword's row, then the history button; the dialog that opens.
    static HistoryDialog* OpenHistory(QTableView* grid, const char* keyword) {
        int keywordRow = -1;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, KeywordGrid::Keyword).data().toString() == Q(keyword)) keywordRow = r;
        if (keywordRow < 0) return nullptr;
        const QModelIndex cell = grid->model()->index(keywordRow, KeywordGrid::Keyword);
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        QTest::mouseClick(program->Widget<QPushButton>("HistoryButton"), Qt::LeftButton);
        HistoryDialog* dialog = nullptr;
        WaitUntil(
            [&] {
                dialog = program->window->findChild<HistoryDialog*>(QStringLiteral("HistoryDialog"));
                return dialog && dialog->isVisible();
            },
            10s);
        return dialog;
    }

    // The campaign and group chosen, their keywords shown, one second between the loop's cycles; the table.
    static QTableView* ChooseGroupWithShortWait() {
        program->Pick("Campaign_ComboBox", kCampaign);
        program->Pick("Group_ComboBox", kGroup);
        auto* grid = program->Widget<QTableView>("NextGrid1");
        if (!grid || !WaitUntil([&] { return grid->model()->rowCount() > 0; }, 10s)) return nullptr;
        auto* wait = program->Widget<QLineEdit>("BasciWaitTimeEdit");
        wait->selectAll();
        QTest::keyClicks(wait, QStringLiteral("1"));
        return grid;
    }

    static QLineSeries* Line(QChart* chart, const QString& name) {
        for (QAbstractSeries* s : chart->series())
            if (s->name() == name) return qobject_cast<QLineSeries*>(s);
        return nullptr;
    }
};

TEST_F(WindowHistoryPath, KeywordRowOpensAChartOfRanksMovingTowardTheTargetThatFollowsNewChecks) {
    TForm3& form = *program->form;
    program->ShowPage(kBidPage);
    ASSERT_NO_FATAL_FAILURE(SignedIn());

    // The keyword starts at rank 7 of ten; its option file gives it target 1 and steps of 100 won.
    const std::string id =
        PrepareKeyword(kKeyword, {1000, 900, 800, 700, 600, 500, 400, 300, 200}, 450, kTarget);
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(server->ownRank(id, kPc), 7);
    QTableView* grid = ChooseGroupWithShortWait();
    ASSERT_NE(grid, nullptr);

    // A run: the loop until the keyword has been checked at its target twice, then stopped.
    QTest::mouseClick(program->Widget<QPushButton>("Button16"), Qt::LeftButton);
    const auto twiceAtTarget = [&] {
        const std::vector<int> ranks = StoredRanks(Q(id));
        return ranks.size() >= 3 && ranks.back() == kTarget && ranks[ranks.size() - 2] == kTarget;
    };
    ASSERT_TRUE(WaitUntil(twiceAtTarget, 120s));
    QTest::mouseClick(program->Widget<QPushButton>("Button17"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return form.BasicLoop.stopped(); }, 60s));
    ASSERT_TRUE(form.History()->flush(10s));
    const int rows = static_cast<int>(StoredRanks(Q(id)).size());

    // The user clicks the keyword's row, then the history button.
    HistoryDialog* dialog = OpenHistory(grid, kKeyword);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(host->errors.isEmpty()) << host->errors.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(host->messages.isEmpty()) << host->messages.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(dialog->choice().keywordId, Q(id));

    QChart* chart = dialog->chart();
    QLineSeries* ranks = Line(chart, HistoryDialog::RankName);
    QLineSeries* target = Line(chart, HistoryDialog::TargetName);
    QLineSeries* bids = Line(chart, HistoryDialog::BidName);
    ASSERT_TRUE(ranks && target && bids);
    ASSERT_EQ(ranks->count(), rows);
    EXPECT_EQ(ranks->at(0).y(), 7);  // the first check found the start
    EXPECT_EQ(ranks->at(rows - 1).y(), kTarget);
    for (int i = 1; i < rows; ++i) EXPECT_LE(ranks->at(i).y(), ranks->at(i - 1).y()) << "check " << i;
    for (int i = 1; i < rows; ++i) EXPECT_GE(ranks->at(i).x(), ranks->at(i - 1).x()) << "check " << i;
    ASSERT_EQ(target->count(), 2);
    EXPECT_EQ(target->at(0).y(), kTarget);
    EXPECT_EQ(target->at(1).y(), kTarget);
    ASSERT_GE(bids->count(), rows);
    EXPECT_EQ(bids->at(0).y(), 450);
    EXPECT_EQ(bids->at(bids->count() - 1).y(), server->keywordBid(id).value());
    auto* rankAxis = qobject_cast<QValueAxis*>(chart->axes(Qt::Vertical, ranks).value(0));
    ASSERT_NE(rankAxis, nullptr);
    EXPECT_TRUE(rankAxis->isReverse());  // rank 1 on top
    bool shaded = false;
    for (QAbstractSeries* s : chart->series())
        if (auto* area = qobject_cast<QAreaSeries*>(s); area && s->name() == HistoryDialog::WindowName)
            shaded = area->upperSeries()->count() >= 4;
    EXPECT_TRUE(shaded) << "no bidding hours drawn";

    // Started again, the loop's next checks appear in the open chart.
    auto* start = program->Widget<QPushButton>("Button16");
    ASSERT_TRUE(WaitUntil([&] { return start->isEnabled(); }, 10s));  // given back by the stopped loop
    QTest::mouseClick(start, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return !form.BasicLoop.stopped(); }, 10s));
    EXPECT_TRUE(WaitUntil([&] { return ranks->count() >= rows + 2; }, 60s))
        << "shown " << ranks->count() << ", stored " << StoredRanks(Q(id)).size() << ", loop "
        << (form.BasicLoop.stopped() ? "stopped" : "running") << ", cycles "
        << log->texts(0).filter(QStringLiteral("베이직 데이터 처리 시작")).size();
    EXPECT_EQ(ranks->at(ranks->count() - 1).y(), kTarget);
    QTest::mouseClick(program->Widget<QPushButton>("Button17"), Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return form.BasicLoop.stopped(); }, 60s));
    dialog->close();
}

TEST_F(WindowHistoryPath, LearnedEstimatorChosenOnThePageDrawsItsEstimateInTheChart) {
    TForm3& form = *program->form;
    program->ShowPage(kBidPage);
    ASSERT_NO_FATAL_FAILURE(SignedIn());
    constexpr const char* kLearnedKeyword = "원피스";
    constexpr int kLearnedTarget = 3;
    const std::string id =
        PrepareKeyword(kLearnedKeyword, {2000, 1700, 1400, 1100, 800, 500}, 300, kLearnedTarget);
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(server->ownRank(id, kPc), 7);

    // The ladder is the start's choice; the user picks the learned estimator.
    auto* choice = program->Widget<QComboBox>("EstimatorComboBox");
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->currentText(), QStringLiteral("단계 사다리"));
    program->Pick("EstimatorComboBox", QStringLiteral("학습"));
    EXPECT_EQ(CurrentBidEstimator(), BidEstimator::Learned);
    EXPECT_TRUE(WaitUntil(
        [&] { return !log->texts(0).filter(QStringLiteral("입찰가 추정 방식: 학습")).isEmpty(); }, 5s));

    QTableView* grid = ChooseGroupWithShortWait();
    ASSERT_NE(grid, nullptr);

    // The loop runs until the keyword has been checked at its target twice in a row.
    QTest::mouseClick(program->Widget<QPushButton>("Button16"), Qt::LeftButton);
    const auto twiceAtTarget = [&] {
        const std::vector<int> ranks = StoredRanks(Q(id));
        return ranks.size() >= 3 && ranks.back() <= kLearnedTarget &&
               ranks[ranks.size() - 2] <= kLearnedTarget;
    };
    ASSERT_TRUE(WaitUntil(twiceAtTarget, 120s));
    QTest::mouseClick(program->Widget<QPushButton>("Button17"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return form.BasicLoop.stopped(); }, 60s));
    ASSERT_TRUE(form.History()->flush(10s));
    std::vector<BidHistoryRecord> checks;
    if (const auto store = HistoryStore::OpenToRead(form.HistoryFilePath()))
        for (const BidHistoryRecord& r : store->select({.keywordId = Q(id)}))
            if (r.kind == BidHistoryKind::Rank) checks.push_back(r);
    ASSERT_GE(checks.size(), 3u);

    HistoryDialog* dialog = OpenHistory(grid, kLearnedKeyword);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(host->errors.isEmpty()) << host->errors.join(QStringLiteral("; ")).toStdString();
    QLineSeries* estimates = Line(dialog->chart(), HistoryDialog::EstimateName);
    QLineSeries* bids = Line(dialog->chart(), HistoryDialog::BidName);
    ASSERT_TRUE(estimates && bids);
    // One estimate per check, each the bid the check led to; the first, the keyword's first learned bid,
    // climbed no further than the ladder's one step per rank (300 + 4 x 100), the later ones beyond it.
    ASSERT_EQ(estimates->count(), static_cast<int>(checks.size()));
    for (int i = 0; i < estimates->count(); ++i)
        EXPECT_EQ(estimates->at(i).y(),
                  static_cast<qreal>(checks[static_cast<std::size_t>(i)].estimate.value_or(-1)));
    EXPECT_GT(estimates->at(0).y(), 300);
    EXPECT_LE(estimates->at(0).y(), 700);
    EXPECT_EQ(estimates->at(estimates->count() - 1).y(), server->keywordBid(id).value());
    auto* bidAxis = qobject_cast<QValueAxis*>(dialog->chart()->axes(Qt::Vertical, estimates).value(0));
    ASSERT_NE(bidAxis, nullptr);
    EXPECT_EQ(bidAxis, qobject_cast<QValueAxis*>(dialog->chart()->axes(Qt::Vertical, bids).value(0)));
    for (int i = 0; i < estimates->count(); ++i) {
        EXPECT_GE(estimates->at(i).y(), bidAxis->min());
        EXPECT_LE(estimates->at(i).y(), bidAxis->max());
    }
    dialog->close();
    program->Pick("EstimatorComboBox", QStringLiteral("단계 사다리"));
    EXPECT_EQ(CurrentBidEstimator(), BidEstimator::Ladder);
}

// A one-group loop bidding by the ladder is switched to the learned estimator on the page while it runs.
// Every keyword starts at rank 9 behind rivals 1,000 won apart, target 2: the learned climb alone would
// treble its bid. Every bid of the first learned cycle stays within the first move's bound of the bid in
// force (a fifth of it, or the ladder's 100 won per rank between the rank found and the target).
TEST_F(WindowHistoryPath, ARunningLoopSwitchedToLearnedMovesEveryBidWithinTheBound) {
    TForm3& form = *program->form;
    program->ShowPage(kBidPage);
    ASSERT_NO_FATAL_FAILURE(SignedIn());
    constexpr int kSwitchTarget = 2;
    const std::int64_t since = QDateTime::currentMSecsSinceEpoch();  // the suite's earlier runs are older
    const sandbox::GroupInfo group = server->groupNamed(kGroup.toStdString()).value_or(sandbox::GroupInfo{});
    ASSERT_FALSE(group.id.empty());
    KeywordGrid options;
    std::vector<std::string> ids;
    for (const auto& k : server->keywords(group.id)) {
        if (k.userLock || k.status != "ELIGIBLE") continue;
        server->setCompetitorBids(k.keyword, kPc, "", {9000, 8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000});
        ASSERT_TRUE(server->setKeywordBid(k.id, 1500));
        AddKeywordOption(options, group.id, k.id, Q(k.keyword), kSwitchTarget);
        ids.push_back(k.id);
    }
    ASSERT_GE(ids.size(), 3u);
    SaveKeywordOptions(program->form->DataFolder(), options, Q(sandbox::kAdvertiserLoginId), Q(group.id));
    QTableView* grid = ChooseGroupWithShortWait();
    ASSERT_NE(grid, nullptr);
    // Eight seconds between the cycles: the switch falls between the first cycle and the second.
    auto* wait = program->Widget<QLineEdit>("BasciWaitTimeEdit");
    wait->selectAll();
    QTest::keyClicks(wait, QStringLiteral("8"));
    auto* choice = program->Widget<QComboBox>("EstimatorComboBox");
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->currentText(), QStringLiteral("단계 사다리"));

    // Each keyword's rank checks so far, oldest first.
    const auto checks = [&] {
        std::map<std::string, std::vector<BidHistoryRecord>> out;
        form.History()->flush(5s);
        if (const auto store = HistoryStore::OpenToRead(form.HistoryFilePath()))
            for (const std::string& id : ids)
                for (const BidHistoryRecord& r : store->select({.keywordId = Q(id), .sinceMs = since}))
                    if (r.kind == BidHistoryKind::Rank) out[id].push_back(r);
        return out;
    };
    const auto everyKeywordChecked = [&](std::size_t times) {
        const auto all = checks();
        return std::all_of(ids.begin(), ids.end(), [&](const std::string& id) {
            const auto found = all.find(id);
            return found != all.end() && found->second.size() >= times;
        });
    };
    QTest::mouseClick(program->Widget<QPushButton>("Button16"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return everyKeywordChecked(1); }, 60s));
    program->Pick("EstimatorComboBox", QStringLiteral("학습"));
    EXPECT_EQ(CurrentBidEstimator(), BidEstimator::Learned);
    ASSERT_FALSE(everyKeywordChecked(2)) << "the second cycle began before the switch";
    ASSERT_TRUE(WaitUntil([&] { return everyKeywordChecked(2); }, 60s));
    QTest::mouseClick(program->Widget<QPushButton>("Button17"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return form.BasicLoop.stopped(); }, 60s));

    const auto all = checks();
    for (const std::string& id : ids) {
        const std::vector<BidHistoryRecord>& seen = all.at(id);
        ASSERT_GE(seen.size(), 2u) << id;
        // The first cycle was the ladder's: one step per rank from the bid in force.
        const BidHistoryRecord& ladder = seen[0];
        ASSERT_TRUE(ladder.bidBefore && ladder.rank && ladder.estimate) << id;
        EXPECT_EQ(*ladder.rank, 9) << id;
        EXPECT_EQ(*ladder.estimate, *ladder.bidBefore + 100 * (*ladder.rank - kSwitchTarget)) << id;
        // The first learned bid: within the bound, and the bid the ad centre holds after it.
        const BidHistoryRecord& learned = seen[1];
        ASSERT_TRUE(learned.bidBefore && learned.rank && learned.estimate) << id;
        const std::int64_t from = *learned.bidBefore;
        const int place = *learned.rank >= 1 ? *learned.rank : 16;
        const std::int64_t bound =
            std::max<std::int64_t>(100 * std::abs(place - kSwitchTarget), (from / 5 + 9) / 10 * 10);
        EXPECT_LE(std::abs(*learned.estimate - from), bound)
            << id << ": " << from << " at rank " << *learned.rank << " to " << *learned.estimate;
        EXPECT_GT(*learned.estimate, from) << id << " below its target climbs";
        if (seen.size() == 2) {
            EXPECT_EQ(server->keywordBid(id).value(), *learned.estimate) << id;
        }
    }
    EXPECT_TRUE(host->errors.isEmpty()) << host->errors.join(QStringLiteral("; ")).toStdString();
    program->Pick("EstimatorComboBox", QStringLiteral("단계 사다리"));
    EXPECT_EQ(CurrentBidEstimator(), BidEstimator::Ladder);
}

}  // namespace
