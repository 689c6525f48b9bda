/*
 * Fetches the ad centre's campaign and ad-group lists, fills the shared record lists from them and
 * builds the combo items and table rows the UI shows, all under one process-wide recursive lock.
 * RetrievalLock serializes these retrievals across threads, and because the mutex is recursive,
 * nested calls on one thread (SelectCampaign to FetchCampaignAdgroups to ListAdgroups) take it
 * again without blocking. FetchCampaigns fills CampaignDataArray, which get_all_group,
 * CampaignNameOf and SelectCampaign read afterwards, so those find nothing until campaigns have
 * been fetched. Each ListAdgroups call replaces AdgroupDataArray with one campaign's groups.
 * LookupStatus only parses an answer and shares no state.
 */
#include "api/Retrieval.h"

#include "api/HttpTransport.h"
#include "api/JsonMembers.h"
#include "api/RecordParsers.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>

namespace velbrin {

namespace {

// Recursive, so a function holding the lock can call another that takes it on the same thread.
std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}
// Counts only threads that found the lock taken and are blocked on it; Waiting() reports it.
std::atomic<int> waiting{0};
std::atomic<int> uiWaiting{0};  // the UI thread waits for the lock (a user's choice)
// Lets a worker that already holds the lock skip the give-way wait: while it holds the lock, the
// UI thread could not take it anyway.
thread_local int t_held = 0;    // how deep this thread holds the lock
constexpr int kUiLockPollMs = 10;
// The give-way loop sleeps 1 ms per step, so this bounds it to about 2000 steps even if uiWaiting
// stays above zero.
constexpr int kUiFirstMaxMs = 2000;  // a worker gives way to a waiting UI thread for at most this long

// Percent-encoding keeps an id holding characters such as & or = from splitting the query; the
// encoded bytes are ASCII, so reading them as Latin-1 is exact.
QString Encoded(const QString& part) {
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}
QString ManageApi(const QString& pathAndQuery) {
    return CurrentEndpoints().AdManageApiBase + pathAndQuery;
}

// A linear search of the current campaign snapshot; an empty name comes back, without a log line,
// when no campaign has that id.
QString CampaignNameOf(const QString& campaignId) {
    const auto found =
        CampaignDataArray.findFirst([&](const TCampaignData& c) { return c.CampaignId == campaignId; });
    if (!found) return {};
    logw(QStringLiteral("조회중 캠페인:") + found->second.Name, LogChannel::Main);
    return found->second.Name;
}

}  // namespace

RetrievalLock::RetrievalLock() {
    QCoreApplication* app = QCoreApplication::instance();
    const bool onUi = app && QThread::currentThread() == app->thread();
    // The lock is not fair, and the UI thread only looks for it every few milliseconds: a loop that
    // reloads back to back would take it again each time and keep the user's choice waiting for ever.
    // A worker that does not hold it yet lets a waiting UI thread go first.
    if (!onUi && t_held == 0)
        for (int ms = 0; uiWaiting.load() > 0 && ms < kUiFirstMaxMs; ++ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // try_lock first, so a thread that gets the lock at once is never counted in waiting.
    if (!Lock().try_lock()) {
        ++waiting;
        // On the UI thread the window keeps painting and taking clicks while a loop's reload finishes.
        if (onUi) {
            ++uiWaiting;
            // Each round runs a nested event loop for 10 ms, during which paint and input events
            // are handled, then tries the lock again.
            while (!Lock().try_lock()) {
                QEventLoop pause;
                QTimer::singleShot(kUiLockPollMs, &pause, &QEventLoop::quit);
                pause.exec();
            }
            --uiWaiting;
        } else {
            Lock().lock();
        }
        --waiting;
    }
    // Raised only after the lock is held and lowered before it is released, so t_held never counts
    // a lock this thread does not have.
    ++t_held;
}

RetrievalLock::~RetrievalLock() {
    --t_held;
    Lock().unlock();
}

int RetrievalLock::Waiting() {
    return waiting.load();
}

QString CampaignsUrl(const QString& customerId) {
    return ManageApi(QStringLiteral("/api/ncc/campaigns?customerId=") + Encoded(customerId));
}
QString CampaignAdgroupsUrl(const QString& campaignId) {
    return ManageApi(QStringLiteral("/api/ncc/adgroups?nccCampaignId=") + Encoded(campaignId) +
                     QStringLiteral("&recordSize=1001"));
}
QString GroupKeywordsUrl(const QString& groupId) {
    return ManageApi(QStringLiteral("/api/ncc/keywords?nccAdgroupId=") + Encoded(groupId) +
                     QStringLiteral("&recordSize=1001"));
}
QString OneCampaignUrl(const QString& campaignId) {
    return ManageApi(QStringLiteral("/api/ncc/campaigns/") + Encoded(campaignId));
}
QString OneAdgroupUrl(const QString& groupId) {
    return ManageApi(QStringLiteral("/api/ncc/adgroups/") + Encoded(groupId));
}

QString RetrievalGet(const QString& url) {
    return ApiGet(url, SessionCredentials::instance().authorization());
}

QStringList FetchCampaigns() {
    RetrievalLock retrieval;
    // The names come from the shared list after parsing, so an answer that is not JSON leaves the
    // previous campaigns in place and their names are returned.
    const QString answer = RetrievalGet(CampaignsUrl(SessionCredentials::instance().CustomerId()));
    logw(answer, LogChannel::Main);
    ParseCampaigns(answer);
    QStringList names;
    for (const TCampaignData& c : *CampaignDataArray.snapshot()) names << c.Name;
    logw(QStringLiteral("캠페인 정보 완료"), LogChannel::Main);
    return names;
}

// All campaigns' answers are fetched before the table is touched, so it is cleared and refilled in
// one pass under its hold rather than left empty while requests are out.
void get_all_group(GroupTable& table) {
    RetrievalLock retrieval;
    logw(QStringLiteral("get_all_group start"), LogChannel::Main);
    std::vector<QStringList> rows;
    for (const TCampaignData& c : *CampaignDataArray.snapshot()) {
        logw(QStringLiteral("[%1][%2] 캠페인 처리중............").arg(c.CampaignId, c.Name),
             LogChannel::Main);
        const QString answer = RetrievalGet(CampaignAdgroupsUrl(c.CampaignId));
        // Each call replaces AdgroupDataArray, so after the loop it holds only the last campaign's
        // groups.
        AdgroupListing listing = ListAdgroups(answer, c.Name, c.CampaignId, AdgroupListMode::Table);
        for (QStringList& row : listing.tableRows) rows.push_back(std::move(row));
    }
    {
        auto held = table.hold();
        table.clear();
        for (const QStringList& row : rows) table.addRow(row);
    }
    logw(QStringLiteral("get_all_group end"), LogChannel::Main);
}

AdgroupListing ListAdgroups(const QString& answer, const QString& campaignName, const QString& campaignId,
                            AdgroupListMode mode) {
    RetrievalLock retrieval;
    logw(QStringLiteral("캠페인 파싱 --- [%1] [%2]").arg(campaignName, campaignId), LogChannel::Main);
    AdgroupDataArray.clear();
    AdgroupDataArray.replace(ParseAdgroups(answer));
    const auto groups = AdgroupDataArray.snapshot();
    logw(QStringLiteral("캠페인[%1] 그룹의 개수[%2]").arg(campaignName, QString::number(groups->size())),
         LogChannel::Main);

    AdgroupListing listing;
    // The placeholder comes first, so combo index k+1 is group k: with two groups, index 1 is
    // group 0 and index 2 is group 1.
    if (mode == AdgroupListMode::Combo) listing.comboItems << QStringLiteral("그룹 선택");
    for (std::size_t i = 0; i < groups->size(); ++i) {
        const TAdgroupData& g = (*groups)[i];
        logw(QStringLiteral("[%1] [%2][%3] 그룹처리중.....").arg(QString::number(i), campaignName, g.name),
             LogChannel::Main);
        if (mode == AdgroupListMode::Combo) {
            listing.comboItems << g.name;
            continue;
        }
        // Sized to one past RowAccessTokenKey; columns not set below stay empty strings.
        QStringList row(GroupTable::RowAccessTokenKey + 1);
        const QString customer = QString::number(g.customerId);
        row[GroupTable::Selected] = QStringLiteral("False");
        row[GroupTable::AccountNo] = customer;
        // The customer number fills both the account and the id columns.
        row[GroupTable::IdNo] = customer;
        row[GroupTable::CampaignName] = campaignName;
        row[GroupTable::CampaignId] = campaignId;
        row[GroupTable::GroupName] = g.name;
        row[GroupTable::AdgroupId] = g.nccAdgroupId;
        listing.tableRows.push_back(std::move(row));
    }
    return listing;
}

QStringList FetchCampaignAdgroups(const QString& campaignId) {
    RetrievalLock retrieval;
    const QString name = CampaignNameOf(campaignId);
    const QString answer = RetrievalGet(CampaignAdgroupsUrl(campaignId));
    return ListAdgroups(answer, name, campaignId, AdgroupListMode::Combo).comboItems;
}

CampaignChoice SelectCampaign(int index) {
    RetrievalLock retrieval;
    CampaignChoice choice;
    // An index below 0 or past the list leaves campaignId empty, and FetchCampaignAdgroups is
    // still called with it.
    if (index >= 0) {
        if (const auto campaign = CampaignDataArray.at(static_cast<std::size_t>(index))) {
            choice.campaignId = campaign->CampaignId;
            logw(QStringLiteral(">>>>>>> 선택 캠페인 [%1][%2][%3]")
                     .arg(QString::number(index), campaign->CampaignId, campaign->Name),
                 LogChannel::Main);
        }
    }
    choice.groupItems = FetchCampaignAdgroups(choice.campaignId);
    return choice;
}

// Every failure, including an answer that is not JSON or a status that is not text, is logged and
// gives an empty StatusAndLink.
StatusAndLink LookupStatus(const QString& answer) {
    const std::optional<nlohmann::json> parsed = ParseAnswerJson(answer);
    try {
        if (!parsed) {
            logw(answer, LogChannel::Main);
            logw(QString(42, QLatin1Char('-')), LogChannel::Main);
            throw RecordParseError("Invalid JSON format.300");
        }
        if (!parsed->is_object()) throw RecordParseError(kInvalidTypecast);
        StatusAndLink out;
        out.status = MemberText(*parsed, "status");
        // The link is the first of the two members that is a non-empty text: with pcChannelKey ""
        // and mobileChannelKey "x", the link is "x".
        for (const char* key : {"pcChannelKey", "mobileChannelKey"}) {
            if (!parsed->contains(key)) continue;
            QString link;
            try {
                link = MemberText(*parsed, key);
            } catch (const RecordParseError&) {
                continue;  // not a text: no link from it
            }
            if (!link.isEmpty()) {
                out.link = link;
                break;
            }
        }
        return out;
    } catch (const std::exception& e) {
        // The answer is read once: asking the same text again cannot give another result.
        logw(QStringLiteral("Error: ") + QString::fromUtf8(e.what()), LogChannel::Main);
        return {};
    }
}

}  // namespace velbrin
