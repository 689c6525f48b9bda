// The history of the window model: the writer started with the form as the passes' sink (its retention
// read from the data folder's settings), and "입찰기록 보기" opening the clicked keyword row's history.
#include "FakeHost.h"
#include "app/cli/Headless.h"
#include "app/model/TForm3.h"
#include "bidding/BidEstimator.h"
#include "bidding/BidHistory.h"
#include "bidding/LearnedLadder.h"
#include "common/Clock.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace velbrin;
using namespace std::chrono_literals;

namespace {

// Tests of TForm3's bid history, driven through a fake host that records each history window the
// form asks to show instead of opening it. Each test builds the form over a temporary data folder
// and then checks files on disk, the host's messages and windows, or process-wide state. The host
// is set before FormCreate, so anything creation asks of the host reaches HistoryHost. TearDown
// ends the form first, then puts back the ladder estimator and empties RankMemory, because both
// are process-wide and would otherwise leak into the next test.
struct HistoryHost : velbrin::testing::FakeHost {
    std::vector<HistoryChoice> shown;
    void ShowHistory(const HistoryChoice& choice) override { shown.push_back(choice); }
};

class HistoryHandlers : public ::testing::Test {
  protected:
    // The data folder given to TForm3; the history database (kHistoryFileName) and Velbrin5.ini
    // live here.
    QTemporaryDir dir;
    HistoryHost host;
    // Held by pointer so a test can end the form midway with reset() and check what its end does.
    std::unique_ptr<TForm3> form;

    void TearDown() override {
        form.reset();
        SetBidEstimator(BidEstimator::Ladder);
        RankMemory::instance().forget();
    }
    void Start(const ProgramOptions& options = {}) {
        form = std::make_unique<TForm3>(options, dir.path());
        form->setHost(&host);
        form->FormCreate();
    }
    void AddKeyword(const char* id, const char* text, const char* target) {
        QStringList cells;
        // Every column is filled with an empty cell first so the indexed assignments below land on
        // cells that already exist.
        for (int c = 0; c < KeywordGrid::ColumnCount; ++c) cells << QString();
        cells[KeywordGrid::AdgroupId] = QStringLiteral("grp-1");
        cells[KeywordGrid::KeywordId] = QString::fromUtf8(id);
        cells[KeywordGrid::Keyword] = QString::fromUtf8(text);
        cells[KeywordGrid::TargetRank] = QString::fromUtf8(target);
        form->NextGrid1.addRow(cells);
    }
};

TEST_F(HistoryHandlers, TheFormsWriterReceivesWhatThePassesReport) {
    Start();
    ASSERT_NE(form->History(), nullptr);
    ASSERT_TRUE(BidHistoryWanted());
    // Only keywordId and rank are set; atMs is left for the writer to stamp.
    BidHistoryRecord r;
    r.keywordId = QStringLiteral("nkw-1");
    r.rank = 3;
    ReportBidHistory(std::move(r));
    // The flush must succeed before the file is opened, otherwise the row may not be on disk yet.
    ASSERT_TRUE(form->History()->flush(10s));
    const auto store = HistoryStore::OpenToRead(form->HistoryFilePath());
    ASSERT_TRUE(store);
    // An empty filter selects every row.
    const auto rows = store->select({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].keywordId, QStringLiteral("nkw-1"));
    EXPECT_GT(rows[0].atMs, 0);  // stamped with the clock's time
    form.reset();
    EXPECT_FALSE(BidHistoryWanted());  // the form's end takes its sink away
}

TEST_F(HistoryHandlers, ClosingWritesTheQueuedRowsBeforeTheProcessMayEnd) {
    // A loop that outlives the close makes the program end without the writer's own end: the rows
    // queued up to the close must be on disk when closing returns.
    Start();
    for (int i = 0; i < 3; ++i) {
        BidHistoryRecord r;
        r.keywordId = QStringLiteral("nkw-%1").arg(i);
        ReportBidHistory(std::move(r));
    }
    // The fake host answers yes to the close question, so FormCloseQuery goes on to close.
    host.answerYes = true;
    // With only 10ms allowed for closing, the three queued rows must still be written.
    form->setCloseTimeout(10ms);
    ASSERT_TRUE(form->FormCloseQuery());
    // The form is still alive here, so the rows on disk come from closing and not from the
    // writer's destructor.
    const auto store = HistoryStore::OpenToRead(form->HistoryFilePath());
    ASSERT_TRUE(store);
    EXPECT_EQ(store->select({}).size(), 3u);
}

TEST_F(HistoryHandlers, ExportOfAHistoryThatCannotBeReadWritesNoFileAndFails) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> make;
    };
    const Case cases[] = {
        {"no database",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 300 copies of a 20-byte line give 6000 bytes of text, more than one 4096-byte page.
             f.write(QByteArray("this is no database\n").repeated(300));
         }},
        {"a database whose last page is damaged",
         [](const QString& path) {
             {
                 auto store = HistoryStore::Open(path);
                 ASSERT_TRUE(store);
                 ASSERT_EQ(store->begin(100), HistoryStore::Result::Ok);
                 // 400 rows with a long keyword make the file span several pages, so damaging the
                 // last page leaves a valid header.
                 std::vector<BidHistoryRecord> rows(400);
                 for (BidHistoryRecord& r : rows) r.keyword = QStringLiteral("여성의류 겨울 원피스");
                 ASSERT_EQ(store->insert(rows), HistoryStore::Result::Ok);
                 ASSERT_EQ(store->commit(), HistoryStore::Result::Ok);
             }
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // Overwrite the final 4096 bytes with 0x11 bytes.
             f.seek(f.size() - 4096);
             f.write(QByteArray(4096, '\x11'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir data;
        c.make(data.filePath(kHistoryFileName));
        ProgramOptions options;
        options.exportHistory = data.filePath(QStringLiteral("out.csv"));
        // ExportHistory writes its messages to this stream; a nonzero return means failure.
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        EXPECT_NE(ExportHistory(data.path(), options, out), 0);
        std::fclose(out);
        // A failed export leaves no output file at all, not even a partial one.
        EXPECT_FALSE(QFile::exists(options.exportHistory));
    }
}

TEST_F(HistoryHandlers, RetentionComesFromTheSettingsFileWithNinetyDaysByDefault) {
    const QString ini = dir.filePath(QStringLiteral("Velbrin5.ini"));
    // No setting gives 90, "30" gives 30, and both "0" and the non-number "many" fall back to 90.
    const std::pair<const char*, int> cases[] = {{nullptr, 90}, {"30", 30}, {"0", 90}, {"many", 90}};
    for (const auto& [value, days] : cases) {
        // Each case starts without the previous case's value.
        QFile::remove(ini);
        // The temporary QSettings writes the value to the file when it is destroyed at the end of
        // the statement.
        if (value)
            QSettings(ini, QSettings::IniFormat)
                .setValue(QStringLiteral("History/RetentionDays"), QString::fromUtf8(value));
        EXPECT_EQ(HistoryRetentionDays(ini), days) << (value ? value : "(none)");
    }
}

TEST_F(HistoryHandlers, EstimatorComesFromTheCommandLineElseTheSettingsFileElseTheLadder) {
    const QString ini = dir.filePath(QStringLiteral("Velbrin5.ini"));
    struct Case {
        const char* setting;  // nullptr: none
        const char* option;   // --estimator; "": none
        BidEstimator expected;
    };
    // These cases show that the setting is trimmed and matched without regard to case, that an
    // unknown name gives the ladder, and that --estimator overrides the setting.
    const Case cases[] = {
        {nullptr, "", BidEstimator::Ladder},         {"learned", "", BidEstimator::Learned},
        {" Learned ", "", BidEstimator::Learned},    {"smart", "", BidEstimator::Ladder},
        {"learned", "ladder", BidEstimator::Ladder}, {nullptr, "learned", BidEstimator::Learned}};
    for (const Case& c : cases) {
        QFile::remove(ini);
        if (c.setting)
            QSettings(ini, QSettings::IniFormat)
                .setValue(QStringLiteral("Bidding/Estimator"), QString::fromUtf8(c.setting));
        // Start from the opposite estimator so a pass proves that Start set it, not that it was
        // left over.
        SetBidEstimator(c.expected == BidEstimator::Ladder ? BidEstimator::Learned : BidEstimator::Ladder);
        ProgramOptions options;
        options.estimator = QString::fromUtf8(c.option);
        Start(options);
        EXPECT_EQ(CurrentBidEstimator(), c.expected)
            << (c.setting ? c.setting : "(none)") << " / " << c.option;
        // The combo box shows index 1 for Learned and 0 for Ladder.
        EXPECT_EQ(form->EstimatorComboBox.selected(), c.expected == BidEstimator::Learned ? 1 : 0);
        // End this form before the next case builds its own.
        form.reset();
    }
    // The page's choice changes it for every loop.
    Start();
    form->EstimatorComboBox.userSelect(1);
    EXPECT_EQ(CurrentBidEstimator(), BidEstimator::Learned);
    form->EstimatorComboBox.userSelect(0);
    EXPECT_EQ(CurrentBidEstimator(), BidEstimator::Ladder);
}

TEST_F(HistoryHandlers, LearnedStartRecallsTheKeywordsLatestChecksFromTheHistory) {
    {
        auto store = HistoryStore::Open(dir.filePath(kHistoryFileName));
        ASSERT_TRUE(store);
        // Ages are measured from the same clock the form reads, so the 90-minute cutoff case
        // holds.
        const std::int64_t now = CurrentClock().now().toMSecsSinceEpoch();
        std::vector<BidHistoryRecord> rows;
        const auto check = [&](std::int64_t agoMinutes, int rank, std::int64_t bid) {
            BidHistoryRecord r;
            r.atMs = now - agoMinutes * 60000;
            r.keywordId = QStringLiteral("nkw-1");
            r.device = QStringLiteral("PC");
            r.targetRank = 3;
            r.rank = rank;
            r.bidBefore = bid;
            rows.push_back(r);
        };
        check(90, 2, 2000);  // too old: the market has moved since
        check(20, 6, 500);
        check(10, 0, 600);  // not shown: kept, but says nothing about the bid
        check(5, 2, 1300);
        // A Bid row copied from the 5-minute check, with bidAfter 1100, must add no check of its
        // own.
        BidHistoryRecord bid = rows.back();
        bid.kind = BidHistoryKind::Bid;
        bid.bidAfter = 1100;
        rows.push_back(bid);
        ASSERT_EQ(store->begin(100), HistoryStore::Result::Ok);
        ASSERT_EQ(store->insert(rows), HistoryStore::Result::Ok);
        ASSERT_EQ(store->commit(), HistoryStore::Result::Ok);
    }
    QSettings(dir.filePath(QStringLiteral("Velbrin5.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("Bidding/Estimator"), QStringLiteral("learned"));
    // The learned estimator is read from the settings file, so Start loads the history into
    // RankMemory.
    Start();
    const std::vector<RankObservation> checks =
        RankMemory::instance().checks(RankMemoryKey(QStringLiteral("nkw-1"), QStringLiteral("PC")));
    // The 90-minute row is dropped, leaving 20, 10 and 5 minutes ago, oldest first.
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0].bid, 500);
    EXPECT_EQ(checks[0].rank, 6);
    EXPECT_TRUE(TellsAboutBid(checks[0]));
    // The rank-0 check is kept but tells nothing about the bid.
    EXPECT_FALSE(TellsAboutBid(checks[1]));
    // The bid recalled is bidBefore (1300), not the 1100 that the Bid row changed it to.
    EXPECT_EQ(checks[2].bid, 1300);
    EXPECT_EQ(checks[2].rank, 2);
}

TEST_F(HistoryHandlers, HistoryButtonOpensTheClickedKeywordRowsHistory) {
    Start();
    AddKeyword("nkw-1", "여성의류", "3");
    AddKeyword("nkw-2", "원피스", "5");
    // The run-time window 9 to 18 is carried into the choice as hours.
    form->RunTimeCheckBox.setChecked(true);
    form->RunStartTime.setText(QStringLiteral("9"));
    form->RunEndTime.setText(QStringLiteral("18"));

    // With no row clicked, the handler shows a message and opens no window.
    form->HistoryButtonClick();  // no row clicked yet
    EXPECT_TRUE(host.shown.empty());
    EXPECT_EQ(host.messages, QStringList{QStringLiteral("키워드를 선택 하세요.")});

    for (const TableSlot& slot : form->Tables())
        if (slot.name == QLatin1String("NextGrid1")) slot.cellClick(KeywordGrid::Keyword, 1);
    // Clicking the button must reach the same handler that was called directly above.
    form->HistoryButton.click();
    ASSERT_EQ(host.shown.size(), 1u);
    const HistoryChoice& c = host.shown[0];
    EXPECT_EQ(c.keywordId, QStringLiteral("nkw-2"));
    EXPECT_EQ(c.keyword, QStringLiteral("원피스"));
    EXPECT_EQ(c.groupId, QStringLiteral("grp-1"));
    EXPECT_EQ(c.targetRank, 5);
    EXPECT_EQ(c.databasePath, dir.filePath(kHistoryFileName));
    // The window gets the form's own writer, so it can show rows that are not yet flushed.
    EXPECT_EQ(c.live, form->History());
    EXPECT_EQ(c.windowStartHour, 9);
    EXPECT_EQ(c.windowEndHour, 18);

    // the table refilled smaller: the clicked row is gone
    form->NextGrid1.deleteRow(1);
    // The remembered row index 1 no longer exists, so the handler shows the message again and
    // opens no second window.
    form->HistoryButtonClick();
    EXPECT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.messages.size(), 2);
}

}  // namespace
