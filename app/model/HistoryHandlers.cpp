// The rank and bid history of the window: the writer of the data folder's history and the button that
// opens a keyword's history from its row of the one-group table.
#include "app/model/FormHost.h"
#include "app/model/KeywordCells.h"
#include "app/model/TForm3.h"
#include "bidding/BidEstimator.h"
#include "bidding/BidHistory.h"
#include "bidding/BidNumbers.h"
#include "bidding/LearnedLadder.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"

#include <QDir>
#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

namespace velbrin {

namespace {

// How far back a start takes the learned estimator's checks from the history: the market has moved since.
constexpr int kRecalledMinutes = 30;

// The learned estimator starts from the keywords' latest checks in the history. It keeps no ad count: a
// rank found tells about the bid, an ad not found does not.
void RecallRankChecks(const QString& path) {
    const auto store = HistoryStore::OpenToRead(path);
    if (!store) return;
    const std::int64_t since = CurrentClock().now().addSecs(-60 * kRecalledMinutes).toMSecsSinceEpoch();
    std::map<QString, std::vector<RankObservation>> checks;
    for (const BidHistoryRecord& r : store->select({.sinceMs = since})) {
        if (r.kind != BidHistoryKind::Rank || !r.bidBefore || r.rank.value_or(-1) < 0) continue;
        checks[RankMemoryKey(r.keywordId, r.device)].push_back({*r.bidBefore, *r.rank, *r.rank});
    }
    for (const auto& [key, list] : checks) RankMemory::instance().recall(key, list);
}

}  // namespace

QString TForm3::HistoryFilePath() const {
    return QDir(dataFolder_).filePath(kHistoryFileName);
}

void TForm3::StartHistory() {
    if (history_ || dataFolder_.isEmpty()) return;
    HistorySettings settings;
    settings.path = HistoryFilePath();
    settings.retentionDays = HistoryRetentionDays(QDir(dataFolder_).filePath(QStringLiteral("Velbrin5.ini")));
    if (CurrentBidEstimator() == BidEstimator::Learned) RecallRankChecks(settings.path);
    history_ = std::make_shared<HistoryWriter>(settings);
    unshown_->setChecks(UnshownChecksSetting(QDir(dataFolder_).filePath(QStringLiteral("Velbrin5.ini"))));
    SetBidHistorySink([writer = history_, unshown = unshown_](BidHistoryRecord&& record) {
        unshown->note(record);
        writer->push(std::move(record));
    });
}

void TForm3::FlushHistory() {
    constexpr auto kExitFlush = std::chrono::seconds(5);
    if (history_ && !history_->flush(kExitFlush))
        logw(QStringLiteral("입찰기록 저장 대기 시간 초과 - 남은 기록은 저장되지 않습니다"),
             LogChannel::History);
}

void TForm3::NextGrid1CellClick(int column, int row) {
    historyRow_ = row;
    if (column != KeywordGrid::Selected || BasicLoop.stopped()) return;
    logw(kTickWhileRunning, LogChannel::Basic);
    if (!std::exchange(tickNoteShown_, true)) host().ShowMessage(kTickWhileRunning);
}

void TForm3::HistoryButtonClick() {
    HistoryChoice choice;
    {
        const auto held = NextGrid1.hold();
        if (historyRow_ < 0 || historyRow_ >= NextGrid1.rowCount()) {
            host().ShowMessage(QStringLiteral("키워드를 선택 하세요."));
            return;
        }
        choice.keywordId = NextGrid1.cell(KeywordGrid::KeywordId, historyRow_);
        choice.keyword = NextGrid1.cell(KeywordGrid::Keyword, historyRow_);
        choice.groupId = NextGrid1.cell(KeywordGrid::AdgroupId, historyRow_);
        choice.targetRank =
            static_cast<int>(CellNumber(NextGrid1.cell(KeywordGrid::TargetRank, historyRow_)));
    }
    choice.account = SessionCredentials::instance().login_id();
    choice.databasePath = HistoryFilePath();
    choice.live = history_.get();
    const BasicLoopSettings settings = BasicSettings();
    if (settings.runTimeChecked) {
        try {
            choice.windowStartHour = std::clamp(SettingNumber(settings.runStartTime), 0, 24);
            choice.windowEndHour = std::clamp(SettingNumber(settings.runEndTime), 0, 24);
        } catch (const std::exception&) {
            // a mistyped hour bids all day, as the loop's check does
        }
    }
    host().ShowHistory(choice);
}

}  // namespace velbrin
