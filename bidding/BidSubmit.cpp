#include "bidding/BidSubmit.h"

#include "api/JsonMembers.h"
#include "common/OwnEdits.h"

#include <nlohmann/json.hpp>

#include "api/HttpTransport.h"
#include "bidding/BidBody.h"
#include "bidding/BidError.h"
#include "bidding/BidHistory.h"
#include "bidding/BidNumbers.h"
#include "bidding/BidResponse.h"
#include "bidding/LogFormat.h"
#include "bidding/RankLadder.h"
#include "bidding/UnshownHold.h"
#include "common/Alerts.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/RunCounts.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "common/Text.h"

#include <functional>
#include <map>
#include <optional>

namespace velbrin {

namespace {

const QLatin1String kEligible("ELIGIBLE");

BidRow ReadRow(const KeywordGrid& grid, int row) {
    if (row < 0 || row >= grid.rowCount()) throw BidError(QStringLiteral("row %1 does not exist").arg(row));
    BidRow r;
    r.keywordId = grid.cell(KeywordGrid::KeywordId, row);
    r.keyword = grid.cell(KeywordGrid::Keyword, row);
    r.adgroupId = grid.cell(KeywordGrid::AdgroupId, row);
    r.campaignId = grid.cell(KeywordGrid::CampaignId, row);
    r.oldBid = grid.cell(KeywordGrid::BidAmt, row);
    r.inspectStatus = grid.cell(KeywordGrid::InspectStatus, row);
    r.status = grid.cell(KeywordGrid::Status, row);
    r.statusReason = grid.cell(KeywordGrid::StatusReason, row);
    r.device = grid.cell(KeywordGrid::Device, row);
    r.maximum = CellNumber(grid.cell(KeywordGrid::MaxBid, row));
    r.minimum = CellNumber(grid.cell(KeywordGrid::MinBid, row));
    r.targetDigits = DigitsOnly(grid.cell(KeywordGrid::TargetRank, row));
    r.target = CellNumber(r.targetDigits);
    r.currentRankDigits = DigitsOnly(grid.cell(KeywordGrid::CurrentRank, row));
    return r;
}

void ReportBid(const BidRow& r, const QString& newBid, bool accepted, const QString& label) {
    if (!BidHistoryWanted()) return;
    BidHistoryRecord h;
    h.kind = BidHistoryKind::Bid;
    h.campaignId = r.campaignId;
    h.groupId = r.adgroupId;
    h.label = label;
    h.keywordId = r.keywordId;
    h.keyword = r.keyword;
    h.device = r.device;
    h.targetRank = static_cast<int>(r.target);
    if (!r.currentRankDigits.isEmpty()) h.rank = static_cast<int>(CellNumber(r.currentRankDigits));
    if (!r.oldBid.trimmed().isEmpty()) h.bidBefore = CellNumber(r.oldBid);
    h.bidAfter = CellNumber(newBid);
    h.accepted = accepted;
    ReportBidHistory(std::move(h));
}

// What one turn bids: the row as read under the grid's hold, and the ladder's rung for its target.
struct BidPlan {
    BidRow row;
    std::int64_t candidate = 0;
};

// Reads the row's cells and its ladder as one, and only while the row holds the turn's keyword; nothing
// (logged) when the row is not to be bid.
std::optional<BidPlan> PlanBid(KeywordGrid& grid, int row, LogChannel logMode, const RowKeyword& turn) {
    const auto held = grid.hold();
    BidPlan plan;
    try {
        plan.row = ReadRow(grid, row);
    } catch (const std::exception& e) {
        logw(Fmt(u"데이터 읽기 오류: %s", {FailureText(e)}), logMode);
        return std::nullopt;
    }
    const BidRow& r = plan.row;
    if (!StillHolds(grid, row, turn, logMode)) return std::nullopt;
    if (r.target < 1) {
        logw(Fmt(u"[%s] 목표순위 없음- 입찰하지 않음", {r.keyword}), logMode);
        return std::nullopt;
    }
    if (IsTicked(grid.cell(KeywordGrid::Selected, row))) {
        logw(Fmt(u"[%s] 키워드 선택세팅- 입찰하지 않음", {r.keyword}), logMode);
        return std::nullopt;
    }
    try {
        plan.candidate = LadderRung(grid, row, static_cast<int>(r.target));
    } catch (const std::exception& e) {
        logw(Fmt(u"((((((오류: %s", {FailureText(e)}), logMode);
        return std::nullopt;
    }
    return plan;
}

// The second look just before sending: the row still holds the keyword, its campaign and group are on,
// and the user has not ticked it since the first look.
bool StillBiddable(KeywordGrid& grid, int row, LogChannel logMode, const RowKeyword& turn, const BidRow& r) {
    const auto held = grid.hold();
    if (!StillHolds(grid, row, turn, logMode)) return false;
    if (grid.cell(KeywordGrid::CampaignOnOff, row) != kEligible ||
        grid.cell(KeywordGrid::GroupOnOff, row) != kEligible) {
        logw(Fmt(u"키워드[%s] 캠페인/그룹이 OFF 상태 입니다.", {r.keyword}), logMode);
        return false;
    }
    if (IsTicked(grid.cell(KeywordGrid::Selected, row))) {
        logw(Fmt(u"[%s] 키워드 - 입찰 않음%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%", {r.keyword}), logMode);
        return false;
    }
    return true;
}

// The outcome of a bid that went out, accepted or not, for the counts, the history and the log. `put`
// sends it (or reads its answer) and tells whether the answer echoes it; a failure to read the answer is
// the bid's failure.
void SettleBid(const BidRow& r, const QString& newBid, const QString& label, LogChannel logMode,
               const std::function<bool()>& put) {
    bool accepted = false;
    try {
        accepted = put();
    } catch (const std::exception& e) {
        logw(Fmt(u"입찰 처리 오류: %s", {FailureText(e)}), logMode);
        RunCounts::instance().bidSent(CountedAccount(), false);
        ReportBid(r, newBid, false, label);
        return;
    }
    RunCounts::instance().bidSent(CountedAccount(), accepted && CellNumber(newBid) != CellNumber(r.oldBid));
    ReportBid(r, newBid, accepted, label);
    logw(Fmt(u"키워드[%s]입찰후[%s]->[%s] 현순위[%s] 목표순위[%s] - 입찰 완료",
             {r.keyword, r.oldBid, newBid, r.currentRankDigits, r.targetDigits}),
         logMode);
    // A raise the ad centre took while the own ad stays unshown counts towards holding the next one.
    if (accepted && r.currentRankDigits == QLatin1String("0") && CellNumber(newBid) > CellNumber(r.oldBid))
        UnshownHold::instance().raised(r.keywordId, r.device);
}

// Whether the raise of a keyword whose ad the check found unshown is held, logged when it is. A check
// that found the ad shown ends the keyword's count of raises.
bool HoldsUnshownRaise(const BidRow& r, const QString& newBid, LogChannel logMode) {
    UnshownHold& hold = UnshownHold::instance();
    if (r.currentRankDigits.isEmpty()) return false;
    if (r.currentRankDigits != QLatin1String("0")) {
        hold.shown(r.keywordId, r.device);
        return false;
    }
    if (!hold.holds(r.keywordId, r.device, CellNumber(newBid) > CellNumber(r.oldBid))) return false;
    logw(Fmt(u"키워드[%s] 미노출 - 입찰가 보류 [%s] -> [%s] 보내지 않음 (미노출 중 인상 %d회)",
             {r.keyword, r.oldBid, newBid, QString::number(hold.raises(r.keywordId, r.device))}),
         logMode);
    return true;
}

BidFields FieldsOf(const DecidedBid& bid) {
    const BidRow& r = bid.cells;
    return {r.keywordId,     r.keyword,    SessionCredentials::instance().CustomerId(),
            r.adgroupId,     r.campaignId, bid.newBid,
            r.inspectStatus, r.status,     r.statusReason};
}

// The bid sent alone, with what was read in the plan, so a bid never carries cells of another keyword.
bool PutDecidedBid(KeywordGrid& grid, LogChannel logMode, const DecidedBid& bid) {
    const BidRow& r = bid.cells;
    return PutKeywordBid(grid, bid.row, r.keywordId, r.keyword, SessionCredentials::instance().CustomerId(),
                         r.adgroupId, r.campaignId, bid.newBid, r.inspectStatus, r.status, r.statusReason,
                         logMode);
}

QString KeywordsUpdateUrl() {
    return CurrentEndpoints().AdManageApiBase + QStringLiteral("/api/ncc/keywords?fields=bidAmt");
}

// The edit time of the keyword as the bid's answer echoes it; invalid when it has none.
QDateTime EditTimeOfBidAnswer(const QString& answer) {
    const auto parsed = nlohmann::json::parse(answer.toUtf8().toStdString(), nullptr, false);
    if (!parsed.is_array() || parsed.empty() || !parsed.front().is_object()) return {};
    const auto member = parsed.front().find("editTm");
    if (member == parsed.front().end() || !member->is_string()) return {};
    return ParseIsoDateTime(QString::fromStdString(member->get<std::string>()));
}

// Reads the answer to one keyword's bid (its own element of an update): true when it echoes the new bid,
// which then goes into the row while the row still holds the keyword. Raises BidError when the answer
// cannot be read.
bool ConfirmBid(KeywordGrid& grid, int row, const QString& keywordId, const QString& keyword,
                const QString& newBid, const QString& answer, LogChannel logMode) {
    const QString confirmed = ReadBidResponse(answer);
    if (RankDataView_Debug.load()) {
        logw(QStringLiteral("***********************************[RankDataView_Debug]"), logMode);
        logw(answer, logMode);
    }
    AlertWhile(AlertKind::BidsRefused, confirmed != newBid,
               Fmt(u"입찰이 거부되었습니다 [%s] 입찰 [%s] 응답 [%s]", {keyword, newBid, confirmed}));
    if (confirmed != newBid) {
        logw(Fmt(u"############### 입찰실패 [%s][%s]", {keyword, confirmed}), logMode);
        return false;
    }
    logw(Fmt(u"*************** 입찰성공 [%s][%s]", {keyword, confirmed}), logMode);
    NoteOwnKeywordEdit(keywordId, EditTimeOfBidAnswer(answer));
    // The table may have been refilled while the request was out; never write into another keyword's row.
    const auto hold = grid.hold();
    if (grid.cell(KeywordGrid::KeywordId, row) == keywordId)
        grid.setCell(KeywordGrid::BidAmt, row, confirmed);
    return true;
}

}  // namespace

std::optional<DecidedBid> DecideBid(KeywordGrid& grid, int row, LogChannel logMode, const RowKeyword& turn) {
    try {
        const std::optional<BidPlan> plan = PlanBid(grid, row, logMode, turn);
        if (!plan) return std::nullopt;
        const BidRow& r = plan->row;
        if (DebugMode.load())
            logw(Fmt(u"nccKeywordId [%s], keyword [%s], nccAdgroupId [%s], CampaignId [%s], bidAmt [%s], "
                     u"inspectStatus [%s], status [%s], statusReason [%s]",
                     {r.keywordId, r.keyword, r.adgroupId, r.campaignId, QString::number(plan->candidate),
                      r.inspectStatus, r.status, r.statusReason}),
                 logMode);
        const QString newBid = QString::number(LimitBid(plan->candidate, r.maximum, r.minimum));
        if (!StillBiddable(grid, row, logMode, turn, r)) return std::nullopt;
        if (HoldsUnshownRaise(r, newBid, logMode)) return std::nullopt;
        logw(Fmt(u"키워드[%s] 입찰전[%s] -> 입찰후[%s]  - 입찰 시작", {r.keyword, r.oldBid, newBid}),
             logMode);
        if (r.oldBid.trimmed() == newBid.trimmed()) {
            logw(Fmt(u"키워드[%s]입찰후[%s]->[%s] 현순위[%s] 목표순위[%s] - 같은 입찰금액 "
                     u"[임찰하지않음]-- 입찰 완료",
                     {r.keyword, r.oldBid, newBid, r.currentRankDigits, r.targetDigits}),
                 logMode);
            return std::nullopt;
        }
        return DecidedBid{row, r, newBid};
    } catch (const std::exception& e) {
        logw(Fmt(u"예기치 않은 오류: %s", {FailureText(e)}), logMode);
        return std::nullopt;
    }
}

void SendDecidedBid(KeywordGrid& grid, LogChannel logMode, const DecidedBid& bid, const QString& label) {
    try {
        SettleBid(bid.cells, bid.newBid, label, logMode, [&] { return PutDecidedBid(grid, logMode, bid); });
    } catch (const std::exception& e) {
        logw(Fmt(u"예기치 않은 오류: %s", {FailureText(e)}), logMode);
    }
}

void SubmitBid(KeywordGrid& grid, int row, LogChannel logMode, const RowKeyword& turn, const QString& label) {
    if (const std::optional<DecidedBid> bid = DecideBid(grid, row, logMode, turn))
        SendDecidedBid(grid, logMode, *bid, label);
}

void SendBidUpdate(KeywordGrid& grid, LogChannel logMode, const std::vector<DecidedBid>& bids,
                   const QString& label, const std::function<void(std::size_t)>& beforeOutcome) {
    if (bids.empty()) return;
    std::vector<BidFields> fields;
    fields.reserve(bids.size());
    for (const DecidedBid& bid : bids) fields.push_back(FieldsOf(bid));
    const QString answer = ApiPutLogged(KeywordsUpdateUrl(), SessionCredentials::instance().authorization(),
                                        BidListBody(fields));
    const std::optional<std::map<QString, QString>> own = SplitBidResponse(answer);
    const bool debug = DebugMode.load();
    for (std::size_t i = 0; i < bids.size(); ++i) {
        if (beforeOutcome) beforeOutcome(i);
        const DecidedBid& bid = bids[i];
        if (!own) {  // refused as a whole: each bid alone, as one keyword after another sends it
            SendDecidedBid(grid, logMode, bid, label);
            continue;
        }
        if (debug) logw(BidBody(fields[i]), logMode);
        // A keyword the answer leaves out has an empty answer of its own: its bid failed.
        const auto it = own->find(bid.cells.keywordId);
        const QString mine = it == own->end() ? QStringLiteral("[]") : it->second;
        try {
            SettleBid(bid.cells, bid.newBid, label, logMode, [&] {
                return ConfirmBid(grid, bid.row, bid.cells.keywordId, bid.cells.keyword, bid.newBid, mine,
                                  logMode);
            });
        } catch (const std::exception& e) {
            logw(Fmt(u"예기치 않은 오류: %s", {FailureText(e)}), logMode);
        }
    }
}

bool PutKeywordBid(KeywordGrid& grid, int row, const QString& keywordId, const QString& keyword,
                   const QString& customerId, const QString& adgroupId, const QString& campaignId,
                   const QString& newBid, const QString& inspectStatus, const QString& status,
                   const QString& statusReason, LogChannel logMode) {
    const QString body = BidBody(
        {keywordId, keyword, customerId, adgroupId, campaignId, newBid, inspectStatus, status, statusReason});
    if (DebugMode.load()) logw(body, logMode);
    const QString answer =
        ApiPutLogged(KeywordsUpdateUrl(), SessionCredentials::instance().authorization(), body);
    return ConfirmBid(grid, row, keywordId, keyword, newBid, answer, logMode);
}

}  // namespace velbrin
