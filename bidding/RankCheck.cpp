/*
 * Runs a row's rank check. It reads the keyword, link host and preview URL from the row while
 * holding the table, asks the preview up to kRankAttempts times while the answer is unreadable,
 * and writes the rank and ad count back. CheckRank does all of this on the pass's own thread.
 * AskPreview only fetches answers, silently, and CheckRankWith later replays those answers through
 * the same reading and logging. Every path writes only after StillHolds confirms the row still
 * belongs to the same turn.
 */
#include "bidding/RankCheck.h"

#include "api/HttpTransport.h"
#include "bidding/LogFormat.h"
#include "bidding/OwnAdRank.h"
#include "bidding/PreviewUrl.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "common/Text.h"
#include "common/Wait.h"

namespace velbrin {

namespace {

// Callers hold the table. Keyword, link and region are trimmed; the device cell is used as it is.
PreviewAsk ReadAsk(const KeywordGrid& grid, int row, const RowKeyword& turn) {
    PreviewAsk ask;
    ask.turn = turn;
    ask.keyword = grid.cell(KeywordGrid::Keyword, row).trimmed();
    ask.host = UrlHost(grid.cell(KeywordGrid::LinkUrl, row).trimmed());
    ask.url = PreviewUrl(CurrentEndpoints().AdGatewayApiBase, ask.keyword,
                         grid.cell(KeywordGrid::Region, row).trimmed(), grid.cell(KeywordGrid::Device, row));
    return ask;
}

QString AskOnce(const PreviewAsk& ask) {
    // Credentials are read on every attempt, so a sign-in between retries is picked up.
    return ApiGet(ask.url, SessionCredentials::instance().authorization());
}

// One attempt's answer as the check reads it, with its lines.
OwnAdRank ReadAnswer(const QString& answer, const PreviewAsk& ask, LogChannel logMode,
                     const OwnAdRank& before) {
    // The raw answer is logged before it is read, under its own flag.
    if (RankDataView_Debug.load()) logw(answer, logMode);
    // before.retry is carried forward, so a captcha answer keeps the previous attempt's indicator.
    return FindOwnAdRank(answer, ask.host, logMode, before.retry);
}

// Writes what the attempts found into the row and logs it; the rank, or why there is none.
int Conclude(KeywordGrid& grid, int row, LogChannel logMode, const PreviewAsk& ask, const OwnAdRank& found) {
    // An unknown rank empties the cells, as in a row not checked yet: an old rank must not stand for it.
    const bool known = found.answered();
    {
        // The table is held again because the row may have changed during the requests; if it no
        // longer holds the turn, nothing is written.
        const auto held = grid.hold();
        if (!StillHolds(grid, row, ask.turn, logMode)) return kRowChangedRank;
        grid.setCell(KeywordGrid::CurrentRank, row, known ? QString::number(found.rank) : QString());
        grid.setCell(KeywordGrid::AdCount, row, known ? QString::number(found.adCount) : QString());
    }
    // Logging happens after the hold is released.
    if (!known) {
        logw(Fmt(u">>> [%s ]현재순위 알 수 없음 - 노출 미리보기 응답 오류", {ask.keyword}), logMode);
        return kUnknownRank;
    }
    logw(Fmt(u">>> [%s ]현재순위[%d] 전체광고수::[%d]",
             {ask.keyword, QString::number(found.rank), QString::number(found.adCount)}),
         logMode);
    return found.rank;
}

}  // namespace

std::optional<PreviewAsk> PreviewAskOf(const KeywordGrid& grid, int row, const RowKeyword& turn) {
    const auto held = grid.hold();
    // Only the row range and keyword id are checked here, not StillHolds; a mismatch gives
    // nullopt.
    if (row >= grid.rowCount() || grid.cell(KeywordGrid::KeywordId, row) != turn.id) return std::nullopt;
    return ReadAsk(grid, row, turn);
}

QStringList AskPreview(const PreviewAsk& ask) {
    QStringList answers;
    OwnAdRank found;
    for (int attempt = 1; attempt <= kRankAttempts; ++attempt) {
        answers.append(AskOnce(ask));
        // quiet: nothing is logged now, and every answer is kept so CheckRankWith can log them at
        // the row's turn.
        found = FindOwnAdRank(answers.back(), ask.host, LogChannel::Main, found.retry, true);
        // Shutdown stops the retries without the wait, even after an unreadable answer.
        if (found.retry == 0 || ShutdownRequested()) break;
        PumpedWait(QString(), kRankRetryWaitMs);
    }
    return answers;
}

int CheckRank(KeywordGrid& grid, int row, LogChannel logMode, const RowKeyword& turn) {
    PreviewAsk ask;
    {
        // The ask is read under the hold, and the requests run after it is released, so the table
        // is not held during network waits.
        const auto held = grid.hold();
        if (!StillHolds(grid, row, turn, logMode)) return kRowChangedRank;
        ask = ReadAsk(grid, row, turn);
    }
    if (DebugMode.load()) logw(Fmt(u"[%s]>>>>%s", {ask.keyword, ask.url}), logMode);

    OwnAdRank found;
    for (int attempt = 1; attempt <= kRankAttempts; ++attempt) {
        found = ReadAnswer(AskOnce(ask), ask, logMode, found);
        // A captcha on the first attempt stops the loop because retry stays 0. After an unreadable
        // attempt, a captcha keeps kRetryAnswer and the loop asks again.
        if (found.retry == 0) break;
        PumpedWait(QString(), kRankRetryWaitMs);
    }
    return Conclude(grid, row, logMode, ask, found);
}

int CheckRankWith(KeywordGrid& grid, int row, LogChannel logMode, const PreviewAsk& ask,
                  const QStringList& answers) {
    {
        const auto held = grid.hold();
        if (!StillHolds(grid, row, ask.turn, logMode)) return kRowChangedRank;
    }
    if (DebugMode.load()) logw(Fmt(u"[%s]>>>>%s", {ask.keyword, ask.url}), logMode);
    OwnAdRank found;
    // No waits between answers, since they were fetched already; reading stops at the first answer
    // that clears retry.
    for (const QString& answer : answers) {
        found = ReadAnswer(answer, ask, logMode, found);
        if (found.retry == 0) break;
    }
    return Conclude(grid, row, logMode, ask, found);
}

}  // namespace velbrin
