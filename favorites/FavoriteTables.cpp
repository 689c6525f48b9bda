#include "favorites/FavoriteTables.h"

#include "api/FailedAnswer.h"
#include "api/RequestBudget.h"
#include "api/Retrieval.h"
#include "bidding/KeywordOptions.h"
#include "bidding/OptionFilePath.h"
#include "common/Endpoints.h"
#include "common/FileWrite.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "common/Wait.h"
#include "favorites/LabelRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace velbrin {

namespace {

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A fill on the UI thread keeps the window live between rows; the work gate refuses what a click
// could start meanwhile.
void KeepWindowLive() {
    if (OnUiThread()) QCoreApplication::processEvents();
}

// One reload or options save at a time.
class WorkGate {
  public:
    bool tryEnter() {
        std::lock_guard lock(lock_);
        if (busy_) return false;
        busy_ = true;
        return true;
    }
    // Waits for the running one to end; false on shutdown.
    bool enter() {
        std::unique_lock lock(lock_);
        while (busy_) {
            if (ShutdownRequested()) return false;
            freed_.wait_for(lock, std::chrono::milliseconds(100));
        }
        busy_ = true;
        return true;
    }
    void leave() {
        {
            std::lock_guard lock(lock_);
            busy_ = false;
        }
        freed_.notify_all();
    }
    bool busy() const {
        std::lock_guard lock(lock_);
        return busy_;
    }

  private:
    mutable std::mutex lock_;
    std::condition_variable freed_;
    bool busy_ = false;
};

WorkGate& Gate() {
    static WorkGate gate;
    return gate;
}

// The caller's turn at the gate: taken at once or refused on the UI thread, waited for on a worker.
class WorkTurn {
  public:
    WorkTurn() : refused_(false) {
        if (OnUiThread()) {
            taken_ = Gate().tryEnter();
            refused_ = !taken_;
        } else {
            taken_ = Gate().enter();
        }
    }
    ~WorkTurn() {
        if (taken_) Gate().leave();
    }
    WorkTurn(const WorkTurn&) = delete;
    WorkTurn& operator=(const WorkTurn&) = delete;
    bool taken() const { return taken_; }
    bool refused() const { return refused_; }

  private:
    bool taken_ = false;
    bool refused_;
};

QString Encoded(const QString& part) {
    return QString::fromLatin1(QUrl::toPercentEncoding(part));
}
QString LabelsUrl(const QString& customerId) {
    return CurrentEndpoints().AdManageApiBase + QStringLiteral("/api/ncc/labels?customerId=") +
           Encoded(customerId);
}
QString LabelKeywordsUrl(const QString& labelId) {
    return CurrentEndpoints().AdManageApiBase + QStringLiteral("/api/ncc/keywords?nccLabelId=") +
           Encoded(labelId) + QStringLiteral("&recordSize=1001");
}

QString TabIndexLine(int tab) {
    return QStringLiteral("현재 선택된 탭 인덱스: ") + QString::number(tab);
}

// One label's keywords answer parsed into the label keyword list; a failed request or parse is logged
// and leaves the records read before it.
void TakeLabelKeywords(const QString& url, const QString& answer, LogChannel logMode) {
    try {
        if (IsFailedAnswer(answer)) {
            LabelKeywordList.clear();
            throw std::runtime_error(answer.toStdString());
        }
        ParseLabelKeywords(answer);
    } catch (const std::exception& e) {
        logw(QStringLiteral("Error fetching data from URL: ") + url, logMode);
        logw(QStringLiteral("Exception message: ") + QString::fromUtf8(e.what()), logMode);
    }
}

// The keywords request of the next label, sent while this label's table is filled, so that a reload
// does not wait one round trip per label for answers it knows it will need. One request ahead at most;
// the answers are taken in the labels' order.
class NextLabelAnswer {
  public:
    void Ask(const QString& url) {
        url_ = url;
        answer_ = std::async(std::launch::async, [url] {
            // Nobody waits for it once the program closes: it ends then, not at its stall limit.
            const http::ScopedRequestLimits abandon({.abandonAtShutdown = true});
            return RetrievalGet(url);
        });
    }
    // The answer of url: the one asked ahead, or asked now.
    QString Take(const QString& url) {
        if (answer_.valid() && url == url_) return answer_.get();
        return RetrievalGet(url);
    }

  private:
    QString url_;
    std::future<QString> answer_;  // waited for when it goes: a request is never left behind
};

QStringList FavoriteRow(const TMyKeywordRecord& k, const QString& campaignState, const GroupOnOff& group) {
    QStringList row(KeywordGrid::ColumnCount);
    row[KeywordGrid::AdgroupId] = k.nccAdgroupId;
    row[KeywordGrid::KeywordId] = k.nccKeywordId;
    row[KeywordGrid::Keyword] = k.keyword;
    row[KeywordGrid::BidAmt] = QString::number(k.bidAmt);
    row[KeywordGrid::LinkUrl] = group.link;
    row[KeywordGrid::KeywordState] = k.status.trimmed();
    row[KeywordGrid::CampaignId] = k.nccCampaignId.trimmed();
    row[KeywordGrid::CampaignOnOff] = campaignState;
    row[KeywordGrid::GroupOnOff] = group.state;
    row[KeywordGrid::InspectStatus] = k.inspectStatus.trimmed();
    row[KeywordGrid::Status] = k.status.trimmed();
    row[KeywordGrid::StatusReason] = k.statusReason.trimmed();
    return row;
}

}  // namespace

QString DefaultFavoriteCaption(int slot) {
    return QStringLiteral("즐겨찾기 ") + QString::number(slot + 1);
}

KeywordGrid* FavoriteGridByIndex(const FavoritePage& page, int index, LogChannel logMode) {
    if (index < 0 || index >= kFavoriteSlots || !page.tables[static_cast<size_t>(index)]) {
        logw(QStringLiteral("ShowCurrentGrid 잘못된 탭 인덱스: ") + QString::number(index), logMode);
        return nullptr;
    }
    return page.tables[static_cast<size_t>(index)];
}

KeywordGrid* ActiveFavoriteGrid(const FavoritePage& page, LogChannel logMode) {
    const int tab = page.visibleTab();
    logw(TabIndexLine(tab), logMode);
    if (tab < 0 || tab >= kFavoriteSlots || !page.tables[static_cast<size_t>(tab)]) {
        logw(QStringLiteral("잘못된 탭 인덱스: ") + QString::number(tab), logMode);
        return nullptr;
    }
    return page.tables[static_cast<size_t>(tab)];
}

QString LabelIdAtIndex(int index, LogChannel logMode) {
    if (index >= 0)
        if (const auto label = LabelList.at(static_cast<std::size_t>(index))) return label->nccLabelId;
    logw(QStringLiteral("Record not found for nccLabelId: "), logMode);
    return {};
}

// The look-ups find only rows whose state was read: a campaign or group whose read failed is asked
// again by its next keyword.
QString FindCampaignOnOff(const KeywordGrid& table, const QString& campaignId) {
    auto held = table.hold();
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.cell(KeywordGrid::CampaignId, row) != campaignId) continue;
        const QString state = table.cell(KeywordGrid::CampaignOnOff, row).trimmed();
        if (!state.isEmpty()) return state;
    }
    return {};
}

GroupOnOff FindGroupOnOff(const KeywordGrid& table, const QString& groupId) {
    auto held = table.hold();
    for (int row = 0; row < table.rowCount(); ++row) {
        if (table.cell(KeywordGrid::AdgroupId, row) != groupId) continue;
        const GroupOnOff found{table.cell(KeywordGrid::GroupOnOff, row).trimmed(),
                               table.cell(KeywordGrid::LinkUrl, row).trimmed()};
        if (!found.state.isEmpty()) return found;
    }
    return {};
}

void FillFavoriteGrid(KeywordGrid& table, const QString& labelId, const FavoritePage& page,
                      LogChannel logMode) {
    const auto keywords = LabelKeywordList.snapshot();
    // The rows are gathered in a table of this fill's own, which is also its cache of the states read:
    // no request is made while the shown table is held.
    KeywordGrid gathered;
    for (const TMyKeywordRecord& k : *keywords) {
        if (ShutdownRequested()) return;
        const bool debug = DebugMode.load();
        if (debug) logw(QStringLiteral("--캠페인 Status: start "), logMode);
        QString campaignState = FindCampaignOnOff(gathered, k.nccCampaignId.trimmed());
        if (campaignState.isEmpty()) {
            campaignState = LookupStatus(RetrievalGet(OneCampaignUrl(k.nccCampaignId.trimmed()))).status;
            logw(QStringLiteral("--캠페인 Status: find ComOnoff:") + campaignState, logMode);
        }
        if (debug) logw(QStringLiteral("--캠페인 ComOnoff: ") + campaignState, logMode);

        if (debug) logw(QStringLiteral("그룹 Status: start"), logMode);
        GroupOnOff group = FindGroupOnOff(gathered, k.nccAdgroupId);
        if (group.state.isEmpty()) {
            const StatusAndLink read = LookupStatus(RetrievalGet(OneAdgroupUrl(k.nccAdgroupId.trimmed())));
            group = {read.status, read.link};
            logw(QStringLiteral("-- 그룹 Status: find GroupOnOff:") + group.state, logMode);
        }
        if (debug) logw(QStringLiteral("그룹 GroupOnOff: ") + group.state, logMode);

        gathered.addRow(FavoriteRow(k, campaignState, group));
        KeepWindowLive();
    }
    const std::vector<QStringList> rows = gathered.rows();
    auto held = table.hold();
    table.clear();
    for (const QStringList& row : rows) table.addRow(row);
    LoadKeywordOptions(page.dataFolder, page.loginId, labelId, table, logMode);
}

void FillFavoriteSlots(const FavoritePage& page, LogChannel logMode) {
    const auto labels = LabelList.snapshot();
    const std::size_t shown = std::min<std::size_t>(labels->size(), kFavoriteSlots);
    NextLabelAnswer ahead;
    for (std::size_t n = 0; n < labels->size(); ++n) {
        const TMyRecord& label = (*labels)[n];
        if (DebugMode.load())
            logw(QStringLiteral("nccLabelId: %1, customerId: %2, name: %3, color: %4, regTm: %5, editTm: %6")
                     .arg(label.nccLabelId, QString::number(label.customerId), label.name, label.color,
                          DateTextOrNA(label.regTm), DateTextOrNA(label.editTm)),
                 logMode);
        if (n >= static_cast<std::size_t>(kFavoriteSlots)) {
            // Ten slots: a later label has no table, so its keywords are not asked for.
            logw(QStringLiteral("즐겨찾기 슬롯 없음 (최대 %1개) - 라벨 [%2] 건너뜀 nccLabelId: %3")
                     .arg(QString::number(kFavoriteSlots), label.name, label.nccLabelId),
                 logMode);
            continue;
        }
        if (ShutdownRequested()) return;
        const int slot = static_cast<int>(n);
        page.setCaption(slot, label.name);
        const QString url = LabelKeywordsUrl(label.nccLabelId);
        const QString answer = ahead.Take(url);
        if (n + 1 < shown) ahead.Ask(LabelKeywordsUrl((*labels)[n + 1].nccLabelId));
        TakeLabelKeywords(url, answer, logMode);
        FillFavoriteGrid(*page.tables[n], label.nccLabelId, page, logMode);
    }
    // A slot without a label must not keep the keywords of a label it showed before: they would be bid.
    for (int slot = static_cast<int>(shown); slot < kFavoriteSlots; ++slot) {
        page.setCaption(slot, DefaultFavoriteCaption(slot));
        page.tables[static_cast<size_t>(slot)]->clear();
    }
}

void LoadLabels(const FavoritePage& page, LogChannel logMode) {
    const QString answer = RetrievalGet(LabelsUrl(SessionCredentials::instance().CustomerId()));
    if (DebugMode.load()) logw(answer, logMode);
    if (IsFailedAnswer(answer)) {
        LabelList.clear();
        throw std::runtime_error(answer.toStdString());
    }
    ParseLabels(answer);
    FillFavoriteSlots(page, logMode);
}

bool ReloadFavorites(const FavoritePage& page, LogChannel logMode) {
    const WorkTurn turn;
    if (!turn.taken()) {
        if (turn.refused())
            logw(QStringLiteral("즐겨찾기 불러오기/저장 진행 중 - 불러오기 요청 거절"), logMode);
        return false;
    }
    logw(TabIndexLine(page.visibleTab()), logMode);
    LoadLabels(page, logMode);
    const int tab = page.visibleTab();
    logw(TabIndexLine(tab), logMode);
    if (tab < 0 || tab >= kFavoriteSlots)
        logw(QStringLiteral("************* Grid  Assigned [ERR] currentIndex: %1").arg(tab), logMode);
    return !ShutdownRequested();
}

bool SaveFavoriteOptions(const FavoritePage& page, LogChannel logMode) {
    const WorkTurn turn;
    if (!turn.taken()) {
        if (turn.refused())
            logw(QStringLiteral("즐겨찾기 불러오기/저장 진행 중 - 환경설정 저장 요청 거절"), logMode);
        return false;
    }
    const int tab = page.visibleTab();
    KeywordGrid* table = FavoriteGridByIndex(page, tab, logMode);
    const QString labelId = LabelIdAtIndex(tab, logMode);
    if (!table) return false;
    if (labelId.isEmpty()) {
        // Without a label the file would be named by the login id alone and belong to no slot.
        logw(QStringLiteral("즐겨찾기 환경설정 저장 안 함 - 탭 %1에 라벨 없음").arg(tab), logMode);
        return false;
    }
    // Also fails when the folder exists; the save goes on either way.
    if (!QDir().mkdir(OptionFolder(page.dataFolder)))
        logw(QStringLiteral("즐겨찾기 환경저장 :: %1 %2 ").arg(page.loginId, labelId), logMode);
    const QString path = OptionFilePath(page.dataFolder, page.loginId, labelId);
    try {
        const QString text = KeywordOptionsText(table->rows());
        logw(path, logMode);
        WriteTextFile(path, text);
    } catch (const std::exception&) {
        logw(QStringLiteral("즐겨찾기 파일 저장 오류 :: %1").arg(path), logMode);
        return false;
    }
    return true;
}

std::optional<QHash<QString, bool>> LabelKeywordLocks(const QString& labelId) {
    if (labelId.isEmpty()) return std::nullopt;
    const QString answer = RetrievalGet(LabelKeywordsUrl(labelId));
    if (IsFailedAnswer(answer)) return std::nullopt;
    try {
        QHash<QString, bool> locks;
        for (const TMyKeywordRecord& k : ReadLabelKeywords(answer)) locks.insert(k.nccKeywordId, k.userLock);
        return locks;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool FavoritesWorkRunning() {
    return Gate().busy();
}

}  // namespace velbrin
