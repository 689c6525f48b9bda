#include "bidding/KeywordPass.h"

#include "bidding/BidEstimator.h"
#include "bidding/BidHistory.h"
#include "bidding/BidNumbers.h"
#include "bidding/BidSubmit.h"
#include "bidding/LearnedLadder.h"
#include "bidding/LogFormat.h"
#include "bidding/OwnAdRank.h"
#include "bidding/RankAhead.h"
#include "bidding/RankCheck.h"
#include "bidding/RankLadder.h"
#include "bidding/RowKeyword.h"
#include "common/Alerts.h"
#include "common/Clock.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/RunCounts.h"
#include "common/SharedState.h"
#include "common/Wait.h"

#include <algorithm>
#include <optional>

namespace velbrin {

namespace {

const QLatin1String kEligible("ELIGIBLE");

// The line telling why a row is not bid; nullopt when the row may be bid.
std::optional<QString> SkipLine(const KeywordGrid& grid, int row) {
    const QString keyword = grid.cell(KeywordGrid::Keyword, row);
    const QString link = grid.cell(KeywordGrid::LinkUrl, row).trimmed();
    if (link.isEmpty())
        return Fmt(u"[%s] 키워드 선택세팅- 입찰 않음 링크주소 오류 [%s] %%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%% ",
                   {keyword, link});
    const std::int64_t target = CellNumber(grid.cell(KeywordGrid::TargetRank, row));
    if (target < 1 || target > kLadderRungs)
        return Fmt(
            u"##### [%s] 목표순위 없음 - 입찰 않음 --- 목표순위[%d] %%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
            {keyword, QString::number(target)});
    if (grid.cell(KeywordGrid::CampaignOnOff, row) != kEligible ||
        grid.cell(KeywordGrid::GroupOnOff, row) != kEligible)
        return Fmt(u"##### 키워드[%s] 캠페인/그룹이 OFF 상태 입니다.", {keyword});
    if (IsTicked(grid.cell(KeywordGrid::Selected, row)))
        return Fmt(u"###### [%s] 키워드 선택세팅- 입찰 않음%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%", {keyword});
    const QString status = grid.cell(KeywordGrid::Status, row);
    if (status != kEligible)
        return Fmt(u"###### [%s] 키워드 [%s]- 입찰 않음%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
                   {keyword, status});
    return std::nullopt;
}

// The reason a row is not bid, logged on the pass's channel; false when the row may be bid.
bool SkipRow(const KeywordGrid& grid, int row, LogChannel logMode) {
    const std::optional<QString> line = SkipLine(grid, row);
    if (line) logw(*line, logMode);
    return line.has_value();
}

// Asks the rank checks of the rows from `next` up to `row + width - 1` that pass the skip tests now
// (tested again, and logged, at their turn); the next row to ask.
int AskAhead(const KeywordGrid& grid, RankAhead& ahead, int row, int width, int next) {
    next = std::max(next, row);
    for (; next < row + width; ++next) {
        std::optional<PreviewAsk> ask;
        {
            const auto held = grid.hold();
            if (next >= grid.rowCount()) break;
            if (SkipLine(grid, next)) continue;
            ask = PreviewAskOf(grid, next, RowKeywordOf(grid, next));
        }
        if (ask) ahead.ask(next, *ask);
    }
    return next;
}

// The rank check of the row's turn, from the answers asked ahead when they were asked for this keyword
// as the row holds it now; otherwise asked now, as one keyword after another does.
int CheckRankAhead(KeywordGrid& grid, int row, LogChannel logMode, const RowKeyword& turn, RankAhead& ahead) {
    const std::optional<RankAhead::Asked> asked = ahead.take(row);
    if (asked && !asked->answers.isEmpty() && asked->ask.turn.id == turn.id &&
        PreviewAskOf(grid, row, turn) == std::optional<PreviewAsk>(asked->ask))
        return CheckRankWith(grid, row, logMode, asked->ask, asked->answers);
    return CheckRank(grid, row, logMode, turn);
}

// The rank check's record for the history, with the row's cells as the check left them.
void ReportRank(const KeywordGrid& grid, int row, const RowKeyword& turn, int rank, const QString& label,
                std::optional<std::int64_t> estimate) {
    BidHistoryRecord r;
    {
        const auto held = grid.hold();
        if (grid.cell(KeywordGrid::KeywordId, row) != turn.id) return;
        r.campaignId = grid.cell(KeywordGrid::CampaignId, row);
        r.groupId = grid.cell(KeywordGrid::AdgroupId, row);
        r.device = grid.cell(KeywordGrid::Device, row);
        r.targetRank = static_cast<int>(CellNumber(grid.cell(KeywordGrid::TargetRank, row)));
        const QString bid = grid.cell(KeywordGrid::BidAmt, row).trimmed();
        if (!bid.isEmpty()) r.bidBefore = CellNumber(bid);
    }
    r.kind = BidHistoryKind::Rank;
    r.label = label;
    r.keywordId = turn.id;
    r.keyword = turn.keyword;
    r.rank = rank;
    r.estimate = estimate;
    ReportBidHistory(std::move(r));
}

// The row's rank bids by the chosen estimator; the target's estimate (the bid about to be chosen).
std::optional<std::int64_t> EstimateTargetBid(KeywordGrid& grid, int row) {
    if (CurrentBidEstimator() == BidEstimator::Learned)
        BuildLearnedLadder(row, grid, LogChannel::Main);
    else
        BuildRankLadder(row, grid, LogChannel::Main);
    const std::int64_t target = CellNumber(grid.cell(KeywordGrid::TargetRank, row));
    if (target < 1 || target > kLadderRungs) return std::nullopt;
    return LadderRung(grid, row, static_cast<int>(target));
}

// The bids of a pass with [Network] BatchBids on: gathered, row after row, while the rows' ranks are
// known, and sent in one keywords update. Every line of a row from the first gathered bid on is held
// (its block), so that each keyword's lines come together and in row order once its answer is in.
class GatheredBids {
  public:
    GatheredBids(KeywordGrid& grid, LogChannel logMode, const QString& label)
        : grid_(grid), logMode_(logMode), label_(label) {}
    ~GatheredBids() { send(); }

    // A row's turn: its lines go into its block while the returned hold lives.
    ScopedLogHold beginRow() {
        if (bids_.size() >= static_cast<std::size_t>(kMaxBidsPerUpdate)) send();
        current_ = {};
        return ScopedLogHold(current_.before);
    }
    // The row's bid, decided under the row's hold; a second bid of one keyword waits for the next update.
    void add(DecidedBid bid) {
        const bool again = std::any_of(bids_.begin(), bids_.end(), [&](const DecidedBid& b) {
            return b.cells.keywordId == bid.cells.keywordId;
        });
        if (again) send();
        current_.bid = bids_.size();
        bids_.push_back(std::move(bid));
    }
    // The lines the row still writes after its bid come after the bid's outcome.
    std::vector<HeldLine>& after() { return current_.after; }
    // The row's turn is over: its block waits for the update when a bid before it (or its own) does.
    void endRow() {
        blocks_.push_back(std::move(current_));
        current_ = {};
        if (bids_.empty()) writeBlocks();
    }
    // Sends what was gathered and writes every block so far in order, each bid's outcome in its block.
    // The row under way keeps its hold; what it wrote so far goes out too.
    void send() {
        {
            const ScopedLogHold released(nullptr);
            std::size_t written = 0;  // blocks written, up to the one whose outcome comes next
            const auto writeUpTo = [&](std::size_t bid) {
                for (; written < blocks_.size(); ++written) {
                    Block& b = blocks_[written];
                    if (b.bid && *b.bid >= bid) {
                        WriteHeld(b.before);
                        b.bid.reset();  // its outcome follows now; its after lines with the next block
                        return;
                    }
                    WriteHeld(b.before);
                    WriteHeld(b.after);
                }
            };
            const std::vector<DecidedBid> bids = std::move(bids_);
            bids_.clear();
            SendBidUpdate(grid_, logMode_, bids, label_, writeUpTo);
            writeBlocks();
            WriteHeld(current_.before);
            WriteHeld(current_.after);
        }
    }

  private:
    struct Block {
        std::vector<HeldLine> before, after;
        std::optional<std::size_t> bid;  // its index among the gathered bids
    };
    void writeBlocks() {
        const ScopedLogHold released(nullptr);
        for (Block& b : blocks_) {
            WriteHeld(b.before);
            WriteHeld(b.after);
        }
        blocks_.clear();
    }

    KeywordGrid& grid_;
    LogChannel logMode_;
    QString label_;
    std::vector<DecidedBid> bids_;
    std::vector<Block> blocks_;  // rows whose turn is over, in order
    Block current_;              // the row under way
};

// What a row's turn left the pass to do.
enum class TurnEnd { Next, Stop };

struct PassState {
    LogChannel logMode;
    const QString& label;
    int checked = 0, atTarget = 0;  // for the run's counts
    std::optional<RankAhead> ahead;
    int nextAhead = 0;
    GatheredBids* gathered = nullptr;  // [Network] BatchBids
};

TurnEnd RowTurn(KeywordGrid& grid, int row, PassState& pass) {
    const LogChannel logMode = pass.logMode;
    const QString& label = pass.label;
    // The table may be rebuilt while the row has its turn: everything after the skip tests is done
    // for the keyword that passed them, and stops once the row holds another one.
    RowKeyword turn;
    {
        const auto held = grid.hold();
        // A table refilled smaller meanwhile has no such row any more.
        if (row >= grid.rowCount()) return TurnEnd::Stop;
        if (SkipRow(grid, row, logMode)) return TurnEnd::Next;
        turn = RowKeywordOf(grid, row);
    }
    const QString& keyword = turn.keyword;
    const int rank = pass.ahead ? CheckRankAhead(grid, row, logMode, turn, *pass.ahead)
                                : CheckRank(grid, row, logMode, turn);
    if (rank == kRowChangedRank) return TurnEnd::Next;  // logged by the check
    if (rank < 0 && BidHistoryWanted()) ReportRank(grid, row, turn, rank, label, std::nullopt);
    logw(Fmt(u"[%s] 현재순위 [%d]", {keyword, QString::number(rank)}), logMode);
    if (rank < 0) {
        logw(Fmt(u"###### [%s] 현재순위 확인 >>>>>>>>>>>>>>>>>>>>>>>>> 입찰 "
                 u"않음%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
                 {keyword}),
             logMode);
        if (rank == kCaptchaRank) {
            const QString notice =
                Fmt(u"30초 대기 [보안문자] 광고주센터 -> 캠페인 -> 그룹 -> 개별키워드 -> 노출현황보기 "
                    u"에서 보안문자 "
                    u"입력 하세요! [%s] ",
                    {keyword});
            logw(notice, LogChannel::Main);
            logw(notice, LogChannel::MultiGroup);
            RaiseAlert(AlertKind::CaptchaPause, notice);
            // The bids gathered so far go out, and every line shows, before the pause.
            if (pass.gathered) pass.gathered->send();
            PumpedWait(QString(), kCaptchaPauseMs);
            // What was asked ahead before the pause is not asked on: the next rows ask after it.
            if (pass.ahead) {
                pass.ahead->forgetQueued();
                pass.nextAhead = row + 1;
            }
        }
        return TurnEnd::Next;
    }
    ResolveAlert(AlertKind::CaptchaPause);  // a rank answered: no captcha holds the pass
    const bool debug = DebugMode.load();
    if (debug) logw(Fmt(u"[%s] 키워드 - 입찰금액 계산 시작", {keyword}), logMode);
    std::optional<std::int64_t> estimate;
    {
        const auto held = grid.hold();
        if (!StillHolds(grid, row, turn, logMode)) return TurnEnd::Next;
        estimate = EstimateTargetBid(grid, row);
        const int target = static_cast<int>(CellNumber(grid.cell(KeywordGrid::TargetRank, row)));
        ++pass.checked;
        if (rank == target) ++pass.atTarget;
        if (RunCounts::instance().keywordsWanted()) {
            KeywordFigures figures{rank, target, std::nullopt};
            const QString bid = grid.cell(KeywordGrid::BidAmt, row).trimmed();
            if (!bid.isEmpty()) figures.bid = CellNumber(bid);
            RunCounts::instance().keyword(CountedAccount(), turn.id, figures);
        }
    }
    // Reported once the estimate is known, so that the history shows it beside the rank.
    if (BidHistoryWanted()) ReportRank(grid, row, turn, rank, label, estimate);
    if (debug) {
        logw(Fmt(u"[%s] 키워드 - 입찰금액 계산 완료", {keyword}), logMode);
        logw(Fmt(u"[%s] 키워드 - CALL", {keyword}), logMode);
    }
    const QString callEnd = Fmt(u"[%s] 키워드 - CALL END", {keyword});
    if (!pass.gathered) {
        SubmitBid(grid, row, logMode, turn, label);
        if (debug) logw(callEnd, logMode);
        return TurnEnd::Next;
    }
    // Decided now, as one bid alone is; sent with the others, its outcome before the row's last line.
    if (std::optional<DecidedBid> bid = DecideBid(grid, row, logMode, turn)) {
        pass.gathered->add(std::move(*bid));
        if (debug) pass.gathered->after().push_back({static_cast<int>(logMode), callEnd});
    } else if (debug) {
        logw(callEnd, logMode);
    }
    return TurnEnd::Next;
}

}  // namespace

void KeywordPass(KeywordGrid& grid, LogChannel logMode, const QString& label) {
    const int rows = grid.rowCount();
    const std::int64_t startMs = CurrentClock().msecsSinceEpoch();
    bool whole = true;
    const Endpoints endpoints = CurrentEndpoints();
    PassState pass{logMode, label};
    // With [Network] Concurrency above 1 the checks of the next rows are asked while a row has its turn;
    // the object ends (waiting for what is under way) with the pass.
    const int width = std::clamp(endpoints.Concurrency, 1, Endpoints::kMaxConcurrency);
    if (width > 1 && rows > 1) pass.ahead.emplace(width);
    std::optional<GatheredBids> gathered;
    if (endpoints.BatchBids) {
        gathered.emplace(grid, logMode, label);
        pass.gathered = &*gathered;
    }
    for (int row = 0; row < rows; ++row) {
        // Closing the program, or stopping a headless run, ends the pass after the keyword under way.
        if (ShutdownRequested()) {
            whole = false;
            break;
        }
        LoginWait(kLoginWaitSteps);
        if (pass.ahead) {
            pass.ahead->forgetBefore(row);
            pass.nextAhead = AskAhead(grid, *pass.ahead, row, width + 1, pass.nextAhead);
        }
        TurnEnd end;
        if (gathered) {
            const ScopedLogHold hold = gathered->beginRow();
            end = RowTurn(grid, row, pass);
        } else {
            end = RowTurn(grid, row, pass);
        }
        if (gathered) gathered->endRow();
        if (end == TurnEnd::Stop) {
            whole = false;
            break;
        }
    }
    if (gathered) gathered->send();
    if (whole)
        RunCounts::instance().passEnded(CountedAccount(), LoopNameOfChannel(static_cast<int>(logMode)),
                                        startMs, CurrentClock().msecsSinceEpoch(), pass.checked,
                                        pass.atTarget);
}

}  // namespace velbrin
