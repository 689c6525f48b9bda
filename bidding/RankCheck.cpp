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

int CheckRank(KeywordGrid& grid, int row, LogChannel logMode, const RowKeyword& turn) {
    QString keyword, device, host, region;
    {
        const auto held = grid.hold();
        if (!StillHolds(grid, row, turn, logMode)) return kRowChangedRank;
        keyword = grid.cell(KeywordGrid::Keyword, row).trimmed();
        device = grid.cell(KeywordGrid::Device, row);
        host = UrlHost(grid.cell(KeywordGrid::LinkUrl, row).trimmed());
        region = grid.cell(KeywordGrid::Region, row).trimmed();
    }

    const QString url = PreviewUrl(CurrentEndpoints().AdGatewayApiBase, keyword, region, device);
    if (DebugMode.load()) logw(Fmt(u"[%s]>>>>%s", {keyword, url}), logMode);

    OwnAdRank found;
    for (int attempt = 1; attempt <= kRankAttempts; ++attempt) {
        const QString answer = ApiGet(url, SessionCredentials::instance().authorization());
        if (RankDataView_Debug.load()) logw(answer, logMode);
        found = FindOwnAdRank(answer, host, logMode, found.retry);
        if (found.retry == 0) break;
        PumpedWait(QString(), kRankRetryWaitMs);
    }

    // An unknown rank empties the cells, as in a row not checked yet: an old rank must not stand for it.
    const bool known = found.answered();
    {
        const auto held = grid.hold();
        if (!StillHolds(grid, row, turn, logMode)) return kRowChangedRank;
        grid.setCell(KeywordGrid::CurrentRank, row, known ? QString::number(found.rank) : QString());
        grid.setCell(KeywordGrid::AdCount, row, known ? QString::number(found.adCount) : QString());
    }
    if (!known) {
        logw(Fmt(u">>> [%s ]현재순위 알 수 없음 - 노출 미리보기 응답 오류", {keyword}), logMode);
        return kUnknownRank;
    }
    logw(Fmt(u">>> [%s ]현재순위[%d] 전체광고수::[%d]",
             {keyword, QString::number(found.rank), QString::number(found.adCount)}),
         logMode);
    return found.rank;
}

}  // namespace velbrin
