// Velbrin5 --headless run as a process against the sandbox, as scripts and servers run it: the account
// is added with the program's own --add-account, the run signs in through its offscreen browser, bids
// the group (or the named groups, or the favorite slots) for a few cycles and prints the summary; the
// sandbox's ranks have moved toward the target.
#include "bidding/KeywordOptions.h"
#include "bidding/OptionFilePath.h"
#include "history/HistoryStore.h"
#include "history/HistorySummary.h"
#include "sandbox/Sandbox.h"
#include "tests/support/Processes.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/StdText.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

using velbrin::testing::Q;

namespace {

using namespace velbrin;

constexpr const char* kPc = "naver.search.pc.pl";
constexpr const char* kMobile = "mnaver.tab.m.all";
constexpr int kTarget = 2;
const QString kCampaign = QStringLiteral("파워링크#1 쇼핑몰");
const QString kGroup = QStringLiteral("의류 메인");

class HeadlessProcess : public ::testing::Test {
  protected:
    sandbox::Server server;
    QTemporaryDir home;  // data folder and the password key of the runs
    QString dataDir;

    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(home.isValid());
        dataDir = home.filePath(QStringLiteral("data"));
    }
    void TearDown() override { server.stop(); }

    using Run = velbrin::testing::ProgramRun;
    // Velbrin5's own environment: the key that protects passwords lives in the temporary home.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("HOME"), home.path());
        return env;
    }
    // Runs Velbrin5 and shows `watch` all its output so far whenever more came; `watch` may act on the
    // process (a kill) or on the sandbox meanwhile.
    Run Velbrin5Watched(const QStringList& arguments,
                        const std::function<void(QProcess&, const QString&)>& watch, int timeoutMs) {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(QStringLiteral(VELBRIN5_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
        process.closeWriteChannel();
        Run run;
        QDeadlineTimer deadline(timeoutMs);
        while (!process.waitForFinished(100) && !deadline.hasExpired()) {
            const QByteArray more = process.readAllStandardOutput();
            if (more.isEmpty()) continue;
            run.out += QString::fromUtf8(more);
            watch(process, run.out);
        }
        if (process.state() != QProcess::NotRunning) {
            ADD_FAILURE() << "Velbrin5 " << arguments.join(QLatin1Char(' ')).toStdString()
                          << " did not end in time";
            process.kill();
            process.waitForFinished(10000);
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out += QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    Run Velbrin5(const QStringList& arguments, const QByteArray& input, int timeoutMs) {
        return velbrin::testing::RunProgram(QStringLiteral(VELBRIN5_PROGRAM), arguments, Environment(), input,
                                            timeoutMs);
    }

    // Stores the sandbox advertiser with the program's own --add-account, as the user does once.
    void AddAdvertiser() {
        const Run added = Velbrin5({QStringLiteral("--data-dir"), dataDir, QStringLiteral("--add-account"),
                                    Q(sandbox::kAdvertiserLoginId), QStringLiteral("0")},
                                   QByteArray(sandbox::kAdvertiserPassword) + '\n', 60000);
        ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    }

    // A headless run of the stored advertiser against the sandbox, with the run's own arguments.
    QStringList Headless(const QStringList& more) const {
        return QStringList{
                   QStringLiteral("--headless"),  QStringLiteral("--data-dir"), dataDir,
                   QStringLiteral("--sandbox"),   Q(server.baseUrl()),          QStringLiteral("--account"),
                   Q(sandbox::kAdvertiserLoginId)} +
               more;
    }

    // The first `cells` terminal cells of a line (a Hangul syllable takes two) and the rest after them.
    static std::pair<QString, QString> SplitAtCells(const QString& line, int cells) {
        int used = 0;
        qsizetype i = 0;
        for (; i < line.size() && used < cells; ++i) {
            const char16_t c = line[i].unicode();
            used += (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                            (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                            (c >= 0xFF00 && c <= 0xFF60)
                        ? 2
                        : 1;
        }
        return {line.left(i), used == cells ? line.mid(i) : QString()};
    }

    // The cells after the keyword column (device, the progress columns, then target, rank and bid) of the
    // keyword's summary row among lines [from, to); empty when it has no row there. The keyword column is
    // 16 terminal cells wide, whatever its characters.
    static QStringList SummaryCells(const QStringList& lines, qsizetype from, qsizetype to,
                                    const std::string& keyword) {
        for (qsizetype i = from; i < std::min(to, lines.size()); ++i) {
            const auto [head, rest] = SplitAtCells(lines[i], 16);
            if (head.trimmed() == Q(keyword))
                return rest.mid(1).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        }
        return {};
    }

    sandbox::GroupInfo GroupNamed(const QString& name) {
        return server.groupNamed(name.toStdString()).value_or(sandbox::GroupInfo{});
    }
};

TEST_F(HeadlessProcess, AMistypedOptionPrintsTheErrorAndOneLinePointingToHelp) {
    const Run run = Velbrin5({QStringLiteral("--cycle"), QStringLiteral("3")}, {}, 60000);
    EXPECT_EQ(run.exitCode, 2);
    const QStringList lines = run.err.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << run.err.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("--cycle"))) << run.err.toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Velbrin5 --help"))) << run.err.toStdString();
}

TEST_F(HeadlessProcess, AnUnknownAccountIsRefusedBeforeTheBrowserStarts) {
    AddAdvertiser();
    if (HasFatalFailure()) return;
    const Run run =
        Velbrin5({QStringLiteral("--headless"), QStringLiteral("--data-dir"), dataDir,
                  QStringLiteral("--sandbox"), Q(server.baseUrl()), QStringLiteral("--account"),
                  QStringLiteral("nobody"), QStringLiteral("--campaign"), kCampaign,
                  QStringLiteral("--group"), kGroup, QStringLiteral("--run"), QStringLiteral("basic")},
                 {}, 120000);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.trimmed().split(QLatin1Char('\n')).last(),
              QStringLiteral(
                  "Velbrin5: --account: account nobody is not in the account list of the data folder (%1)")
                  .arg(QDir(dataDir).filePath(QStringLiteral("naver_IdList.txt"))))
        << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty()) << "the run started before it was refused:\n" << run.out.toStdString();
    // No page was loaded from the ad centre: the browser never started.
    EXPECT_TRUE(server.requests().empty()) << server.requests().size() << " request(s) reached the ad centre";
}

TEST_F(HeadlessProcess, SignsInBidsTheGroupAndPrintsItsRanks) {
    // The market: every keyword of the group starts away from the target rank.
    const sandbox::GroupInfo group = GroupNamed(kGroup);
    ASSERT_FALSE(group.id.empty());
    std::map<std::string, std::string> ids;  // keyword text -> id
    for (const auto& k : server.keywords(group.id)) {
        if (k.status != "ELIGIBLE" || k.userLock) continue;
        for (const char* channel : {kPc, kMobile})
            server.setCompetitorBids(k.keyword, channel, "", {900, 800, 700, 600, 500, 400});
        ASSERT_TRUE(server.setKeywordBid(k.id, 450));
        ids[k.keyword] = k.id;
        for (const char* channel : {kPc, kMobile}) ASSERT_EQ(server.ownRank(k.id, channel), 6) << k.keyword;
    }
    const int before = 6 - kTarget;  // every keyword's distance from the target
    ASSERT_FALSE(ids.empty());

    AddAdvertiser();
    if (HasFatalFailure()) return;

    const Run run =
        Velbrin5(Headless({QStringLiteral("--campaign"), kCampaign, QStringLiteral("--group"), kGroup,
                           QStringLiteral("--target-rank"), QString::number(kTarget),
                           QStringLiteral("--bid-step"), QStringLiteral("100"), QStringLiteral("--run"),
                           QStringLiteral("basic"), QStringLiteral("--cycles"), QStringLiteral("2")}),
                 {}, 400000);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

    const QString title = QStringLiteral("== summary: %1 / %2 / %3, 2 cycle(s) ==")
                              .arg(Q(sandbox::kAdvertiserLoginId), kCampaign, kGroup);
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    const qsizetype at = lines.indexOf(title);
    ASSERT_GE(at, 0) << run.out.toStdString();
    ASSERT_TRUE(lines.value(at + 1).startsWith(QStringLiteral("keyword")));
    // One row per keyword: text, device, target, rank, bid; the printed rank and bid are the sandbox's, on
    // the device's channel. The columns line up on a terminal: the device starts on the header's cell.
    const QString header = lines.value(at + 1);
    ASSERT_TRUE(SplitAtCells(header, 17).second.startsWith(QStringLiteral("device"))) << header.toStdString();
    for (const auto& [keyword, id] : ids) {
        const QStringList row = SummaryCells(lines, at + 2, lines.size(), keyword);
        ASSERT_GE(row.size(), 3) << keyword << " not in the summary:\n" << run.out.toStdString();
        EXPECT_TRUE(row.first() == QLatin1String("PC") || row.first() == QLatin1String("MOBILE"))
            << keyword << ": no device in " << row.join(u' ').toStdString();
        for (const QString& line : lines.mid(at + 2)) {
            if (SplitAtCells(line, 16).first.trimmed() != Q(keyword)) continue;
            EXPECT_TRUE(SplitAtCells(line, 17).second.startsWith(row.first()))
                << "out of line: [" << line.toStdString() << "] under [" << header.toStdString() << "]";
        }
        const int rank = server.ownRank(id, row.first() == QLatin1String("MOBILE") ? kMobile : kPc);
        EXPECT_LT(std::abs(rank - kTarget), before) << keyword << " rank " << rank;
        EXPECT_EQ(row.value(row.size() - 3), QString::number(kTarget)) << keyword;
        EXPECT_EQ(row.value(row.size() - 2), QString::number(rank)) << keyword;
        EXPECT_EQ(row.value(row.size() - 1), QString::number(server.keywordBid(id).value())) << keyword;
    }

    // The history holds one rank row per cycle for every keyword bid; the summary's progress columns
    // (reached, at-target, last-bid) are read from it.
    const auto store = HistoryStore::OpenToRead(QDir(dataDir).filePath(kHistoryFileName));
    ASSERT_TRUE(store);
    for (const auto& [keyword, id] : ids) {
        std::vector<BidHistoryRecord> ranks;
        for (const BidHistoryRecord& r : store->select({.keywordId = Q(id)}))
            if (r.kind == BidHistoryKind::Rank) ranks.push_back(r);
        ASSERT_EQ(ranks.size(), 2u) << keyword;
        EXPECT_EQ(ranks[0].rank, 6) << keyword;  // the market's start
        for (const BidHistoryRecord& r : ranks) {
            EXPECT_EQ(r.keyword, Q(keyword));
            EXPECT_EQ(r.targetRank, kTarget);
            EXPECT_EQ(r.account, Q(sandbox::kAdvertiserLoginId));
        }
        QString reached = QStringLiteral("-");
        for (size_t i = 0; i < ranks.size() && reached == QLatin1String("-"); ++i)
            if (AtTarget(ranks[i].rank.value_or(0), kTarget)) reached = QString::number(i + 1);
        const QStringList row = SummaryCells(lines, at + 2, lines.size(), keyword);
        ASSERT_GE(row.size(), 6) << keyword;
        EXPECT_EQ(row.value(row.size() - 6), reached) << keyword;
        EXPECT_EQ(row.value(row.size() - 4), QString::number(server.keywordBid(id).value())) << keyword;
    }
}

// The bidding traffic of a run: previews and bid updates in order, each as path, query and body with the
// amount of a bid left out.
std::vector<std::string> BiddingWire(const std::vector<sandbox::RecordedRequest>& requests) {
    static const std::regex amount(R"re(("bidAmt"\s*:\s*)"?[0-9]+"?)re");
    std::vector<std::string> out;
    for (const auto& r : requests)
        if ((r.method == "GET" && r.path == "/api/ncc/impression-preview/power-link") ||
            (r.method == "PUT" && r.path == "/api/ncc/keywords"))
            out.push_back(r.method + ' ' + r.target + '\n' + std::regex_replace(r.body, amount, "$1#"));
    return out;
}

TEST_F(HeadlessProcess, EstimatorLearnedReachesTheTargetsOfAMovingMarketOnTheLaddersWire) {
    const sandbox::GroupInfo group = GroupNamed(kGroup);
    std::map<std::string, std::string> ids;  // keyword text -> id
    for (const auto& k : server.keywords(group.id))
        if (k.status == "ELIGIBLE" && !k.userLock) ids[k.keyword] = k.id;
    ASSERT_FALSE(ids.empty());
    // Every keyword at rank 7 of a market whose rivals then drift, enter and leave at every check.
    const auto startMarket = [&] {
        for (const auto& [keyword, id] : ids) {
            for (const char* channel : {kPc, kMobile})
                server.setCompetitorBids(keyword, channel, "", {2400, 2000, 1700, 1400, 1100, 800, 500, 300});
            ASSERT_TRUE(server.setKeywordBid(id, 450));
        }
        server.setMarketMotion({.on = true, .seed = 11});
        server.clearRequests();
    };
    AddAdvertiser();
    if (HasFatalFailure()) return;
    const auto run = [&](const char* estimator, int cycles) {
        return Velbrin5(
            Headless({QStringLiteral("--campaign"), kCampaign, QStringLiteral("--group"), kGroup,
                      QStringLiteral("--target-rank"), QString::number(kTarget), QStringLiteral("--bid-step"),
                      QStringLiteral("100"), QStringLiteral("--run"), QStringLiteral("basic"),
                      QStringLiteral("--cycles"), QString::number(cycles), QStringLiteral("--estimator"),
                      QLatin1String(estimator)}),
            {}, 400000);
    };

    startMarket();
    if (HasFatalFailure()) return;
    const Run ladder = run("ladder", 1);
    ASSERT_EQ(ladder.exitCode, 0) << ladder.out.toStdString() << ladder.err.toStdString();
    const std::vector<std::string> ladderWire = BiddingWire(server.requests());

    // One keyword may pay at most 1200 where its target needs more than 2000: the group's option file,
    // as the ladder's run saved it, with that keyword's maximum lowered.
    const std::string capped = ids.begin()->first;
    constexpr std::int64_t kCap = 1200;
    {
        KeywordGrid options;
        for (const auto& [keyword, id] : ids) {
            const int row = options.addRow();
            options.setCell(KeywordGrid::KeywordId, row, Q(id));
        }
        ASSERT_TRUE(LoadKeywordOptions(dataDir, Q(sandbox::kAdvertiserLoginId), Q(group.id), options,
                                       LogChannel::Basic));
        options.setCell(KeywordGrid::MaxBid, 0, QString::number(kCap));
        SaveKeywordOptions(dataDir, options, Q(sandbox::kAdvertiserLoginId), Q(group.id));
    }
    startMarket();
    if (HasFatalFailure()) return;
    const std::int64_t since = QDateTime::currentMSecsSinceEpoch();
    constexpr int kCycles = 4;
    const Run learned = run("learned", kCycles);
    ASSERT_EQ(learned.exitCode, 0) << learned.out.toStdString() << learned.err.toStdString();

    // The first cycle (a preview and a bid per keyword) goes out as the ladder's did, amounts apart.
    const std::vector<std::string> learnedWire = BiddingWire(server.requests());
    const std::size_t firstCycle = 2 * ids.size();
    ASSERT_GE(ladderWire.size(), firstCycle);
    ASSERT_GE(learnedWire.size(), firstCycle);
    EXPECT_EQ(
        std::vector<std::string>(learnedWire.begin(), learnedWire.begin() + static_cast<long>(firstCycle)),
        std::vector<std::string>(ladderWire.begin(), ladderWire.begin() + static_cast<long>(firstCycle)));

    // Every keyword reached its target, the median within three checks, and stayed there once reached.
    const auto store = HistoryStore::OpenToRead(QDir(dataDir).filePath(kHistoryFileName));
    ASSERT_TRUE(store);
    std::vector<int> reached;
    int afterReached = 0, atTarget = 0;
    for (const auto& [keyword, id] : ids) {
        std::vector<BidHistoryRecord> ranks;
        for (const BidHistoryRecord& r : store->select({.keywordId = Q(id), .sinceMs = since}))
            if (r.kind == BidHistoryKind::Rank) ranks.push_back(r);
        ASSERT_EQ(ranks.size(), static_cast<std::size_t>(kCycles)) << keyword;
        if (keyword == capped) {
            // Held at its maximum, below the target it cannot afford.
            for (const BidHistoryRecord& r : ranks) {
                ASSERT_TRUE(r.estimate) << keyword;
                EXPECT_LE(*r.estimate, kCap) << keyword;
            }
            EXPECT_EQ(*ranks.back().estimate, kCap) << keyword;
            continue;
        }
        int first = 0;
        for (std::size_t i = 0; i < ranks.size(); ++i) {
            ASSERT_TRUE(ranks[i].estimate) << keyword << " check " << i + 1;
            const bool at = AtTarget(ranks[i].rank.value_or(0), kTarget);
            if (first == 0 && at) first = static_cast<int>(i) + 1;
            if (first == 0) continue;
            ++afterReached;
            atTarget += at ? 1 : 0;
        }
        EXPECT_GT(first, 0) << keyword << " never reached rank " << kTarget;
        reached.push_back(first == 0 ? kCycles + 1 : first);
    }
    std::sort(reached.begin(), reached.end());
    EXPECT_LE(reached[reached.size() / 2], 3);
    EXPECT_GE(atTarget * 10, afterReached * 8) << atTarget << " of " << afterReached;
}

// Twelve cycles of `--estimator learned` on the churning market (a move at every check, rivals entering and
// leaving often), every keyword starting about rank 7 for target 2: read back from the history, every keyword
// reaches the target, the median within three checks, and once there is exactly at it in at least three
// checks in four and above it (rank 1) in at most one in five.
TEST_F(HeadlessProcess, EstimatorLearnedHoldsTheTargetsOfAChurningMarketNotAboveThem) {
    const sandbox::GroupInfo group = GroupNamed(kGroup);
    std::map<std::string, std::string> ids;  // keyword text -> id
    for (const auto& k : server.keywords(group.id))
        if (k.status == "ELIGIBLE" && !k.userLock) ids[k.keyword] = k.id;
    ASSERT_FALSE(ids.empty());
    for (const auto& [keyword, id] : ids) {
        for (const char* channel : {kPc, kMobile})
            server.setCompetitorBids(keyword, channel, "", {2400, 2000, 1700, 1400, 1100, 800, 500, 300});
        ASSERT_TRUE(server.setKeywordBid(id, 450));
    }
    server.setMarketMotion(sandbox::NamedMarket("churning", 11).value());
    AddAdvertiser();
    if (HasFatalFailure()) return;
    constexpr int kCycles = 12;
    const Run run =
        Velbrin5(Headless({QStringLiteral("--campaign"), kCampaign, QStringLiteral("--group"), kGroup,
                           QStringLiteral("--target-rank"), QString::number(kTarget),
                           QStringLiteral("--bid-step"), QStringLiteral("100"), QStringLiteral("--run"),
                           QStringLiteral("basic"), QStringLiteral("--cycles"), QString::number(kCycles),
                           QStringLiteral("--estimator"), QStringLiteral("learned")}),
                 {}, 600000);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

    const auto store = HistoryStore::OpenToRead(QDir(dataDir).filePath(kHistoryFileName));
    ASSERT_TRUE(store);
    std::vector<int> reached;
    int later = 0, above = 0, exact = 0;
    std::string seen;  // every keyword's ranks, for a failure's message
    for (const auto& [keyword, id] : ids) {
        std::vector<int> ranks;
        for (const BidHistoryRecord& r : store->select({.keywordId = Q(id)}))
            if (r.kind == BidHistoryKind::Rank) ranks.push_back(r.rank.value_or(0));
        ASSERT_EQ(ranks.size(), static_cast<std::size_t>(kCycles)) << keyword;
        for (const int r : ranks) seen += std::to_string(r) + ' ';
        seen += "| ";
        const auto first =
            std::find_if(ranks.begin(), ranks.end(), [](int r) { return AtTarget(r, kTarget); });
        EXPECT_NE(first, ranks.end()) << keyword << " never reached rank " << kTarget;
        reached.push_back(static_cast<int>(first - ranks.begin()) + 1);
        for (auto it = first; it != ranks.end(); ++it) {
            ++later;
            above += *it >= 1 && *it < kTarget ? 1 : 0;
            exact += *it == kTarget ? 1 : 0;
        }
    }
    std::sort(reached.begin(), reached.end());
    EXPECT_LE(reached[reached.size() / 2], 3) << "median checks to the target; ranks " << seen;
    EXPECT_LE(above * 5, later) << above << " of " << later << " checks above the target; ranks " << seen;
    EXPECT_GE(exact * 4, later * 3) << exact << " of " << later << " checks exactly at the target; ranks "
                                    << seen;
}

TEST_F(HeadlessProcess, ExportHistoryWritesOneAccountsRowsSinceTheDateAsCsv) {
    ASSERT_TRUE(QDir().mkpath(dataDir));
    const QString csv = home.filePath(QStringLiteral("out.csv"));
    const Run none =
        Velbrin5({QStringLiteral("--data-dir"), dataDir, QStringLiteral("--export-history"), csv}, {}, 60000);
    EXPECT_NE(none.exitCode, 0);
    EXPECT_TRUE(none.err.contains(QStringLiteral("no history in the data folder"))) << none.err.toStdString();

    {
        auto store = HistoryStore::Open(QDir(dataDir).filePath(kHistoryFileName));
        ASSERT_TRUE(store);
        const auto record = [](const char* account, QDateTime at, const char* keyword) {
            BidHistoryRecord r;
            r.atMs = at.toMSecsSinceEpoch();
            r.account = QString::fromUtf8(account);
            r.keywordId = QStringLiteral("nkw-1");
            r.keyword = QString::fromUtf8(keyword);
            r.targetRank = 2;
            r.rank = 4;
            return r;
        };
        ASSERT_EQ(store->begin(1000), HistoryStore::Result::Ok);
        ASSERT_EQ(store->insert({record("a1", QDateTime(QDate(2026, 3, 1), QTime(23, 59)), "여성의류"),
                                 record("a1", QDateTime(QDate(2026, 3, 2), QTime(0, 0)), "원피스, 봄"),
                                 record("a2", QDateTime(QDate(2026, 3, 6), QTime(9, 0)), "청바지")}),
                  HistoryStore::Result::Ok);
        ASSERT_EQ(store->commit(), HistoryStore::Result::Ok);
    }
    const Run run = Velbrin5({QStringLiteral("--data-dir"), dataDir, QStringLiteral("--export-history"), csv,
                              QStringLiteral("--account"), QStringLiteral("a1"), QStringLiteral("--since"),
                              QStringLiteral("2026-03-02")},
                             {}, 60000);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("1 row(s) written to ") + csv)) << run.out.toStdString();
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);  // header, the row, the empty rest
    EXPECT_TRUE(
        lines[0].endsWith(QStringLiteral("time,kind,account,customer,campaign_id,group_id,label,"
                                         "keyword_id,keyword,device,target_rank,rank,bid_before,"
                                         "bid_after,accepted,balance")));
    EXPECT_EQ(lines[1], QStringLiteral("2026-03-02 00:00:00,rank,a1,,,,,nkw-1,\"원피스, 봄\",,2,4,,,,"));
}

TEST_F(HeadlessProcess, MultiRunSweepsTheNamedGroupsAcrossCampaignsAndPrintsEachGroup) {
    const QString clothesName = QStringLiteral("파워링크#1 쇼핑몰/의류 메인");
    const QString emptyName = QStringLiteral("파워링크#2 브랜드/빈 그룹");
    const sandbox::GroupInfo clothes = GroupNamed(kGroup);
    ASSERT_FALSE(clothes.id.empty());
    std::map<std::string, std::string> ids;
    for (const auto& k : server.keywords(clothes.id)) {
        if (k.status != "ELIGIBLE" || k.userLock) continue;
        for (const char* channel : {kPc, kMobile})
            server.setCompetitorBids(k.keyword, channel, "", {900, 800, 700, 600, 500, 400});
        ASSERT_TRUE(server.setKeywordBid(k.id, 450));
        ids[k.keyword] = k.id;
    }
    AddAdvertiser();
    if (HasFatalFailure()) return;
    const QStringList common =
        Headless({QStringLiteral("--run"), QStringLiteral("multi"), QStringLiteral("--target-rank"),
                  QString::number(kTarget), QStringLiteral("--bid-step"), QStringLiteral("100")});

    // A name that is not a group of the account: a clear error, and nothing bid.
    server.clearRequests();
    const Run unknown =
        Velbrin5(common + QStringList{QStringLiteral("--groups"),
                                      clothesName + QStringLiteral(";파워링크#1 쇼핑몰/없는 그룹")},
                 {}, 400000);
    EXPECT_EQ(unknown.exitCode, 2);  // what was asked cannot be bid: the status of a bad command line
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("--groups: no group \"파워링크#1 쇼핑몰/없는 그룹\"")))
        << unknown.err.toStdString();
    for (const auto& r : server.requests())
        EXPECT_FALSE(r.method == "PUT" && r.path == "/api/ncc/keywords") << r.target;

    const Run run =
        Velbrin5(common + QStringList{QStringLiteral("--groups"), clothesName + QLatin1Char(';') + emptyName},
                 {}, 400000);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    const qsizetype at = lines.indexOf(
        QStringLiteral("== summary: %1, 2 group(s), 1 sweep(s) ==").arg(Q(sandbox::kAdvertiserLoginId)));
    ASSERT_GE(at, 0) << run.out.toStdString();
    const qsizetype first = lines.indexOf(QStringLiteral("-- %1 --").arg(clothesName));
    const qsizetype second = lines.indexOf(QStringLiteral("-- %1 --").arg(emptyName));
    ASSERT_GT(first, at);
    ASSERT_GT(second, first);
    // The sweep's group lines on channel 1, in the list's order.
    const qsizetype working = run.out.indexOf(QStringLiteral("그룹 [의류 메인] 작업 완료"));
    EXPECT_GE(working, 0);
    EXPECT_GT(run.out.indexOf(QStringLiteral("그룹 [빈 그룹] 작업 완료")), working);
    for (const auto& [keyword, id] : ids) {
        const QStringList cells = SummaryCells(lines, first + 2, second, keyword);
        ASSERT_GE(cells.size(), 3) << keyword << " not in the summary:\n" << run.out.toStdString();
        const int rank = server.ownRank(id, cells.first() == QLatin1String("MOBILE") ? kMobile : kPc);
        EXPECT_EQ(cells.value(cells.size() - 3), QString::number(kTarget)) << keyword;
        EXPECT_LT(std::abs(rank - kTarget), 6 - kTarget) << keyword << " rank " << rank;
    }
    // The list was saved as the page saves it: the next sign-in of the window finds it.
    const QFileInfo list(dataDir + QStringLiteral("/CONF/") + Q(sandbox::kAdvertiserLoginId) +
                         QStringLiteral("_gorupList.txt"));
    EXPECT_TRUE(list.exists());
    EXPECT_GT(list.size(), 2);
}

TEST_F(HeadlessProcess, FavoritesRunBidsTheNamedSlotAndPrintsEverySlotWithItsLabel) {
    const auto labels = server.labels();
    ASSERT_EQ(labels.size(), 4u);
    // Label B's keywords start away from the target; label A's keep their bids (its slot is not named).
    std::map<std::string, std::string> named, other;  // keyword text -> id
    for (const auto& c : server.campaigns())
        for (const auto& g : server.groups(c.id))
            for (const auto& k : server.keywords(g.id)) {
                if (k.labelId == labels[1].id) {
                    for (const char* channel : {kPc, kMobile})
                        server.setCompetitorBids(k.keyword, channel, "", {900, 800, 700, 600, 500, 400});
                    ASSERT_TRUE(server.setKeywordBid(k.id, 450));
                    named[k.keyword] = k.id;
                } else if (k.labelId == labels[0].id) {
                    other[k.keyword] = k.id;
                }
            }
    ASSERT_EQ(named.size(), 2u);
    std::map<std::string, int> otherBids;
    for (const auto& [keyword, id] : other) otherBids[keyword] = server.keywordBid(id).value();

    AddAdvertiser();
    if (HasFatalFailure()) return;
    const QStringList common =
        Headless({QStringLiteral("--run"), QStringLiteral("favorites"), QStringLiteral("--target-rank"),
                  QString::number(kTarget), QStringLiteral("--bid-step"), QStringLiteral("100")});

    // A slot without a label: a clear error, and nothing bid.
    server.clearRequests();
    const Run unknown =
        Velbrin5(common + QStringList{QStringLiteral("--slots"), QStringLiteral("5")}, {}, 400000);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("--slots: favorite slot 5 has no label")))
        << unknown.err.toStdString();
    for (const auto& r : server.requests())
        EXPECT_FALSE(r.method == "PUT" && r.path == "/api/ncc/keywords") << r.target;

    const Run run = Velbrin5(common + QStringList{QStringLiteral("--slots"), QStringLiteral("2"),
                                                  QStringLiteral("--cycles"), QStringLiteral("2")},
                             {}, 400000);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    const qsizetype at =
        lines.indexOf(QStringLiteral("== summary: %1, favorites, 1 slot(s) bid, 2 pass(es) ==")
                          .arg(Q(sandbox::kAdvertiserLoginId)));
    ASSERT_GE(at, 0) << run.out.toStdString();
    std::vector<qsizetype> heads;
    for (size_t i = 0; i < labels.size(); ++i) {
        const QString head =
            QStringLiteral("-- slot %1: %2 (%3)%4 --")
                .arg(i + 1)
                .arg(Q(labels[i].name), Q(labels[i].id), i == 1 ? QStringLiteral(", bid") : QString());
        heads.push_back(lines.indexOf(head));
        ASSERT_GT(heads.back(), at) << head.toStdString() << "\n" << run.out.toStdString();
    }
    EXPECT_TRUE(run.out.contains(QStringLiteral("(log3) ")));  // the favorites page's log
    for (const auto& [keyword, id] : named) {
        const QStringList cells = SummaryCells(lines, heads[1] + 2, heads[2], keyword);
        ASSERT_GE(cells.size(), 3) << keyword << " not in slot 2:\n" << run.out.toStdString();
        const int rank = server.ownRank(id, cells.first() == QLatin1String("MOBILE") ? kMobile : kPc);
        EXPECT_EQ(cells.value(cells.size() - 3), QString::number(kTarget)) << keyword;
        EXPECT_LT(std::abs(rank - kTarget), 6 - kTarget) << keyword << " rank " << rank;
    }
    for (const auto& [keyword, id] : other) {
        EXPECT_EQ(server.keywordBid(id).value(), otherBids[keyword]) << keyword;
        EXPECT_TRUE(run.out.contains(QStringLiteral("\n") + Q(keyword))) << keyword << " not in slot 1";
    }
    // The targets were saved as the named slot's options, under its label.
    EXPECT_TRUE(QFileInfo::exists(dataDir + QStringLiteral("/CONF/") + Q(sandbox::kAdvertiserLoginId) +
                                  QLatin1Char('_') + Q(labels[1].id) + QStringLiteral(".txt")));
}

// Labels removed on the ad centre while the run bids: the summary lists the labels the passes read
// last, not a count from before them.
TEST_F(HeadlessProcess, FavoritesSummaryFollowsLabelsRemovedDuringTheRun) {
    const auto labels = server.labels();
    ASSERT_EQ(labels.size(), 4u);
    AddAdvertiser();
    if (HasFatalFailure()) return;
    bool removed = false;
    const Run run = Velbrin5Watched(
        Headless({QStringLiteral("--run"), QStringLiteral("favorites"), QStringLiteral("--cycles"),
                  QStringLiteral("2")}),
        [&](QProcess&, const QString& out) {
            if (removed || !out.contains(QStringLiteral("headless: 즐겨찾기 입찰 주기 1/2"))) return;
            server.removeLabel(labels[2].id);
            server.removeLabel(labels[3].id);
            removed = true;
        },
        400000);
    ASSERT_TRUE(removed) << run.out.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const QString& out = run.out;
    const QStringList lines = out.split(QLatin1Char('\n'));
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(lines.contains(
            QStringLiteral("-- slot %1: %2 (%3), bid --").arg(i + 1).arg(Q(labels[i].name), Q(labels[i].id))))
            << out.toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("-- slot 3:")).isEmpty()) << out.toStdString();
}

// A run killed (SIGKILL) in the middle of a cycle leaves its files whole: the next run signs in with the
// account list, bids with the option file and adds to the history as if nothing had happened.
TEST_F(HeadlessProcess, ARunKilledMidCycleIsStartedAgainOnWholeFiles) {
    AddAdvertiser();
    if (HasFatalFailure()) return;
    const QStringList args =
        Headless({QStringLiteral("--campaign"), kCampaign, QStringLiteral("--group"), kGroup,
                  QStringLiteral("--target-rank"), QString::number(kTarget), QStringLiteral("--run"),
                  QStringLiteral("basic"), QStringLiteral("--cycles")});
    bool killed = false;
    const Run first = Velbrin5Watched(
        args + QStringList{QStringLiteral("3")},
        [&](QProcess& process, const QString& out) {
            // In the second cycle's pass: rank checks and bids under way.
            if (killed || out.count(QStringLiteral("*************** 입찰")) < 1 ||
                !out.contains(QStringLiteral("headless: 입찰 주기 2/3")))
                return;
            ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            killed = true;
        },
        400000);
    ASSERT_TRUE(killed) << first.out.toStdString();
    EXPECT_EQ(first.exitCode, -1);
    // What the killed run left: its history rows and the group's option file with every keyword's target.
    const QString historyPath = QDir(dataDir).filePath(kHistoryFileName);
    const auto rowsNow = [&] {
        const auto store = HistoryStore::OpenToRead(historyPath);
        return store ? store->select({}).size() : std::size_t{0};
    };
    const std::size_t beforeKill = rowsNow();
    EXPECT_GT(beforeKill, 0u) << "the killed run's first cycle is in its history";
    const QString groupId = Q(GroupNamed(kGroup).id);
    // Every keyword's target as the group's option file holds it, read by the program's own reader.
    const auto targets = [&] {
        KeywordGrid options;
        for (const auto& k : server.keywords(GroupNamed(kGroup).id))
            options.setCell(KeywordGrid::KeywordId, options.addRow(), Q(k.id));
        EXPECT_TRUE(
            LoadKeywordOptions(dataDir, Q(sandbox::kAdvertiserLoginId), groupId, options, LogChannel::Basic));
        QStringList out;
        for (int row = 0; row < options.rowCount(); ++row) out << options.cell(KeywordGrid::TargetRank, row);
        return out;
    };
    QFile optionFile(OptionFilePath(dataDir, Q(sandbox::kAdvertiserLoginId), groupId));
    ASSERT_TRUE(optionFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(optionFile.readAll().endsWith("||\r\n")) << "the option file is whole";
    const QStringList targetsBefore = targets();
    EXPECT_EQ(targetsBefore.count(QString::number(kTarget)), targetsBefore.size());
    ASSERT_FALSE(targetsBefore.isEmpty());

    const Run again = Velbrin5(args + QStringList{QStringLiteral("1")}, {}, 400000);
    ASSERT_EQ(again.exitCode, 0) << again.out.toStdString() << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("== summary: %1 / %2 / %3, 1 cycle(s) ==")
                                       .arg(Q(sandbox::kAdvertiserLoginId), kCampaign, kGroup)))
        << again.out.toStdString();
    // The second run read the options the first one saved and added its checks to the rows kept.
    EXPECT_EQ(targets(), targetsBefore);
    const auto checks = static_cast<std::size_t>(again.out.count(QStringLiteral("] 현재순위 [")));
    EXPECT_GT(checks, 0u);
    EXPECT_GE(rowsNow(), beforeKill + checks);
}

// A serving run (--cycles 0) ends on SIGTERM after the keyword under way: status 0, the summary of the
// cycles it ran, and every rank it logged is in the history.
TEST_F(HeadlessProcess, AServingRunStopsOnSigtermAfterTheKeywordUnderWay) {
    AddAdvertiser();
    if (HasFatalFailure()) return;
    const QString rankLine = QStringLiteral("] 현재순위 [");
    bool sent = false;
    // The browser runs in a child process while the account signs in, and is gone between sign-ins.
    bool browserWhileSigningIn = false;
    QStringList processesWhileBidding;
    std::set<qint64> signInProcesses;
    const Run run = Velbrin5Watched(
        Headless({QStringLiteral("--campaign"), kCampaign, QStringLiteral("--group"), kGroup,
                  QStringLiteral("--target-rank"), QString::number(kTarget), QStringLiteral("--run"),
                  QStringLiteral("basic"), QStringLiteral("--cycles"), QStringLiteral("0")}),
        [&](QProcess& process, const QString& out) {
            const qint64 pid = process.processId();
            if (!out.contains(QStringLiteral("headless: 입찰 주기 1"))) {
                // Every process seen under the run while it signs in: one the run lost track of would
                // leave its tree and still run.
                for (qint64 child : velbrin::testing::Descendants(pid)) {
                    signInProcesses.insert(child);
                    if (velbrin::testing::CommandLineOf(child).endsWith(QStringLiteral("--browser-process")))
                        browserWhileSigningIn = true;
                }
                return;
            }
            // In the second cycle's pass, after its first rank check.
            const qsizetype second = out.indexOf(QStringLiteral("headless: 입찰 주기 2 (중지할 때까지)"));
            if (sent || second < 0 || out.indexOf(rankLine, second) < 0) return;
            for (qint64 child : velbrin::testing::Descendants(pid))
                processesWhileBidding << velbrin::testing::CommandLineOf(child);
            for (qint64 child : signInProcesses)
                if (velbrin::testing::Running(child) && !velbrin::testing::CommandLineOf(child).isEmpty())
                    processesWhileBidding << velbrin::testing::CommandLineOf(child);
            ::kill(static_cast<pid_t>(pid), SIGTERM);
            sent = true;
        },
        400000);
    ASSERT_TRUE(sent) << run.out.toStdString();
    EXPECT_TRUE(browserWhileSigningIn);
    EXPECT_TRUE(processesWhileBidding.isEmpty())
        << "the browser engine outlived the sign-in: "
        << processesWhileBidding.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("== summary: %1 / %2 / %3, 2 cycle(s) ==")
                                     .arg(Q(sandbox::kAdvertiserLoginId), kCampaign, kGroup)))
        << run.out.toStdString();
    const qsizetype stop = run.out.indexOf(QStringLiteral("headless: SIGTERM - 진행중인 키워드 후 중지"));
    ASSERT_GE(stop, 0) << run.out.toStdString();
    EXPECT_LE(run.out.mid(stop).count(rankLine), 1) << "the pass went on after the stop";

    const auto store = HistoryStore::OpenToRead(QDir(dataDir).filePath(kHistoryFileName));
    ASSERT_TRUE(store);
    std::size_t ranks = 0;
    for (const BidHistoryRecord& r : store->select({}))
        if (r.kind == BidHistoryKind::Rank) ++ranks;
    EXPECT_EQ(ranks, static_cast<std::size_t>(run.out.count(rankLine)));
}

// --switch off pauses every keyword of the group, --switch on resumes them; a keyword the ad centre keeps
// refusing is listed as failed and the run's status says so.
TEST_F(HeadlessProcess, SwitchPausesAndResumesTheGroupAndListsTheFailedKeywords) {
    const sandbox::GroupInfo group = GroupNamed(kGroup);
    ASSERT_FALSE(group.id.empty());
    const auto keywords = server.keywords(group.id);
    ASSERT_GE(keywords.size(), 3u);

    AddAdvertiser();
    if (HasFatalFailure()) return;
    const auto Switch = [&](const char* onOff) {
        return Velbrin5(Headless({QStringLiteral("--campaign"), kCampaign, QStringLiteral("--group"), kGroup,
                                  QStringLiteral("--switch"), QString::fromLatin1(onOff)}),
                        {}, 400000);
    };
    const QString n = QString::number(keywords.size());

    const Run off = Switch("off");
    ASSERT_EQ(off.exitCode, 0) << off.out.toStdString() << off.err.toStdString();
    EXPECT_TRUE(off.out.contains(
        QStringLiteral("== summary: %1 / %2 / %3, switch OFF: %4 of %4 keyword(s) switched, 0 failed ==")
            .arg(Q(sandbox::kAdvertiserLoginId), kCampaign, kGroup, n)))
        << off.out.toStdString();
    for (const auto& k : keywords) EXPECT_TRUE(server.keyword(k.id)->userLock) << k.keyword;

    // The ad centre refuses the second keyword's requests from now on.
    sandbox::Faults refuse;
    refuse.pathPrefix = "/api/ncc/keywords/" + keywords[1].id;
    refuse.status = 500;
    server.setFaults(refuse);
    const Run on = Switch("on");
    EXPECT_NE(on.exitCode, 0);
    EXPECT_TRUE(on.out.contains(QStringLiteral("switch ON: %1 of %2 keyword(s) switched, 1 failed ==")
                                    .arg(keywords.size() - 1)
                                    .arg(keywords.size())))
        << on.out.toStdString();
    const QStringList failed =
        on.out.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^failed: ")));
    ASSERT_EQ(failed.size(), 1) << on.out.toStdString();
    EXPECT_TRUE(failed[0].endsWith(QLatin1Char(' ') + Q(keywords[1].id))) << failed[0].toStdString();
    EXPECT_TRUE(
        on.err.contains(QStringLiteral("switch ON failed for 1 of %1 keyword(s)").arg(keywords.size())))
        << on.err.toStdString();
    for (const auto& k : keywords)
        EXPECT_EQ(server.keyword(k.id)->userLock, k.id == keywords[1].id) << k.keyword;
}

}  // namespace

namespace {

// A headless run with [Alerts] WebhookUrl set meets the ad centre's captcha demand: it posts the alert
// (and its end, once a rank is answered again) to the receiver over verified https and exits as before.
TEST_F(HeadlessProcess, ACaptchaPausePostsItsAlertToTheWebhookAndTheRunEndsAsBefore) {
    const sandbox::TestCertificates certs = sandbox::MakeTestCertificates();
    sandbox::Server receiver({.certFile = certs.certFile, .keyFile = certs.keyFile});
    ASSERT_TRUE(receiver.start());
    AddAdvertiser();
    if (HasFatalFailure()) return;
    {
        QFile ini(QDir(dataDir).filePath(QStringLiteral("Velbrin5.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("\n[Endpoints]\nCaFile=" + QByteArray::fromStdString(certs.caFile) +
                  "\n[Alerts]\nWebhookUrl=" + QByteArray::fromStdString(receiver.baseUrl()) +
                  sandbox::kWebhookPath + "\n");
    }
    server.setCaptcha(true);
    // The captcha is solved once its alert is out, so that the pass waits out only one pause.
    const Run run = Velbrin5Watched(
        Headless({QStringLiteral("--campaign"), kCampaign, QStringLiteral("--group"), kGroup,
                  QStringLiteral("--target-rank"), QString::number(kTarget), QStringLiteral("--run"),
                  QStringLiteral("basic"), QStringLiteral("--cycles"), QStringLiteral("1")}),
        [&](QProcess&, const QString& out) {
            if (!out.contains(QStringLiteral("30초 대기 [보안문자]"))) return;
            const QDeadlineTimer posted(20000);
            while (receiver.webhooks().empty() && !posted.hasExpired()) QThread::msleep(50);
            server.setCaptcha(false);
        },
        400000);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("== summary: %1 / %2 / %3, 1 cycle(s) ==")
                                     .arg(Q(sandbox::kAdvertiserLoginId), kCampaign, kGroup)))
        << run.out.toStdString();

    const auto bodies = receiver.webhooks();
    ASSERT_EQ(bodies.size(), 2u) << run.out.toStdString();
    const auto raised = nlohmann::json::parse(bodies[0]);
    EXPECT_EQ(raised.at("kind"), "captcha");
    EXPECT_EQ(raised.at("account"), sandbox::kAdvertiserLoginId);
    EXPECT_FALSE(raised.at("resolved").get<bool>());
    EXPECT_TRUE(nlohmann::json::parse(bodies[1]).at("resolved").get<bool>());
    for (const std::string& body : bodies)
        EXPECT_EQ(body.find(sandbox::kAdvertiserPassword), std::string::npos);
    for (const auto& r : receiver.requests()) EXPECT_TRUE(r.tls);
    receiver.stop();
    std::filesystem::remove_all(certs.dir);
}

}  // namespace
