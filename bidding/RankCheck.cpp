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

int CheckRank(KeywordGrid& grid, int row, int logMode) {
    const QString keyword = grid.cell(KeywordGrid::Keyword, row).trimmed();
    const QString device = grid.cell(KeywordGrid::Device, row);
    const QString host = UrlHost(grid.cell(KeywordGrid::LinkUrl, row).trimmed());
    const QString region = grid.cell(KeywordGrid::Region, row).trimmed();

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

    grid.setCell(KeywordGrid::CurrentRank, row, QString::number(found.rank));
    grid.setCell(KeywordGrid::AdCount, row, QString::number(found.adCount));
    logw(Fmt(u">>> [%s ]현재순위[%d] 전체광고수::[%d]",
             {keyword, QString::number(found.rank), QString::number(found.adCount)}),
         logMode);
    return found.rank;
}

}  // namespace velbrin
