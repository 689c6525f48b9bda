// The favorite slots filled from the sandbox's labels: captions and rows per label, the states of
// campaigns and groups read once per fill and never while the shown table is held, failures of one
// label or of the label list, more labels than slots, the options save, and one reload or save at a time.
#include "FavoritesFixture.h"
#include "bidding/KeywordOptions.h"
#include "bidding/OptionFilePath.h"
#include "common/SharedState.h"
#include "common/Wait.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QTimer>
#include <atomic>
#include <set>
#include <thread>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

const QStringList kLabelA = {QStringLiteral("여성의류"), QStringLiteral("원피스"), QStringLiteral("운동화"),
                             QStringLiteral("대량키워드0003")};
const QStringList kLabelB = {QStringLiteral("대량키워드0001"), QStringLiteral("대량키워드0002")};
const QStringList kLabelC = {QStringLiteral("블라우스"), QStringLiteral("수영복")};

using FavoriteTables = FavoritesTest;

TEST_F(FavoriteTables, ThreeLabelsFillTheFirstThreeSlotsAndEmptyTheRest) {
    ASSERT_TRUE(server_->removeLabel(label("빈 라벨").id));
    // Slots 3 to 9 still show labels of an earlier, longer list: their rows would be bid.
    for (int slot = 3; slot < kFavoriteSlots; ++slot)
        fillStale(slot, QStringLiteral("예전 라벨 %1").arg(slot));

    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));

    EXPECT_EQ(caption(0), QStringLiteral("즐겨찾기 A"));
    EXPECT_EQ(caption(1), QStringLiteral("즐겨찾기 B"));
    EXPECT_EQ(caption(2), QStringLiteral("즐겨찾기 C"));
    EXPECT_EQ(keywords(tables[0]), kLabelA);
    EXPECT_EQ(keywords(tables[1]), kLabelB);
    EXPECT_EQ(keywords(tables[2]), kLabelC);
    for (int slot = 3; slot < kFavoriteSlots; ++slot) {
        EXPECT_EQ(tables[static_cast<size_t>(slot)].rowCount(), 0) << slot;
        EXPECT_EQ(caption(slot), DefaultFavoriteCaption(slot));
    }
    EXPECT_EQ(LabelList.size(), 3u);
}

TEST_F(FavoriteTables, RowsCarryTheKeywordAndTheStateOfItsCampaignAndGroup) {
    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    const auto shoes = group("신발");
    const auto sneakers = server_->keywords(shoes.id).at(0);
    ASSERT_EQ(sneakers.keyword, "운동화");
    const KeywordGrid& a = tables[0];
    ASSERT_EQ(a.rowCount(), 4);
    EXPECT_EQ(a.cell(KeywordGrid::KeywordId, 2), Q(sneakers.id));
    EXPECT_EQ(a.cell(KeywordGrid::AdgroupId, 2), Q(shoes.id));
    EXPECT_EQ(a.cell(KeywordGrid::CampaignId, 2), Q(shoes.campaignId));
    EXPECT_EQ(a.cell(KeywordGrid::BidAmt, 2), QString::number(sneakers.bidAmt));
    EXPECT_EQ(a.cell(KeywordGrid::LinkUrl, 2), Q(shoes.mobileChannelKey));  // no PC key: the mobile one
    EXPECT_EQ(a.cell(KeywordGrid::LinkUrl, 0), QStringLiteral("https://www.shop-one.co.kr"));
    for (int row = 0; row < a.rowCount(); ++row) {
        EXPECT_EQ(a.cell(KeywordGrid::CampaignOnOff, row), QStringLiteral("ELIGIBLE"));
        EXPECT_EQ(a.cell(KeywordGrid::GroupOnOff, row), QStringLiteral("ELIGIBLE"));
        EXPECT_EQ(a.cell(KeywordGrid::Status, row), QStringLiteral("ELIGIBLE"));
        EXPECT_EQ(a.cell(KeywordGrid::InspectStatus, row), QStringLiteral("APPROVED"));
    }
    // The paused keyword, and the keyword of the paused campaign and group.
    const KeywordGrid& c = tables[2];
    ASSERT_EQ(c.rowCount(), 2);
    EXPECT_EQ(c.cell(KeywordGrid::Status, 0), QStringLiteral("PAUSED"));
    EXPECT_EQ(c.cell(KeywordGrid::StatusReason, 0), QStringLiteral("KEYWORD_PAUSED"));
    EXPECT_EQ(c.cell(KeywordGrid::CampaignOnOff, 0), QStringLiteral("ELIGIBLE"));
    EXPECT_EQ(c.cell(KeywordGrid::CampaignOnOff, 1), QStringLiteral("PAUSED"));
    EXPECT_EQ(c.cell(KeywordGrid::GroupOnOff, 1), QStringLiteral("PAUSED"));
    // The empty label: a caption and no rows.
    EXPECT_EQ(caption(3), QStringLiteral("빈 라벨"));
    EXPECT_EQ(tables[3].rowCount(), 0);
}

TEST_F(FavoriteTables, StatesCostOneRequestPerDistinctCampaignAndGroupPerFill) {
    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    std::set<std::string> campaigns, groups;
    int keywordRows = 0;
    for (const KeywordGrid& t : tables)
        for (const QStringList& row : t.rows()) {
            ++keywordRows;
            campaigns.insert(row.value(KeywordGrid::CampaignId).toStdString());
            groups.insert(row.value(KeywordGrid::AdgroupId).toStdString());
        }
    ASSERT_EQ(keywordRows, 8);
    // Per fill: label A spans 2 campaigns and 3 groups, B 1 and 1, C 2 and 2.
    EXPECT_EQ(requestsTo("/api/ncc/campaigns/"), 2 + 1 + 2);
    EXPECT_EQ(requestsTo("/api/ncc/adgroups/"), 3 + 1 + 2);
    for (const std::string& id : campaigns) EXPECT_GE(requestsTo("/api/ncc/campaigns/" + id), 1) << id;
    // One labels request and one keyword request per label; nothing else.
    EXPECT_EQ(requestsTo("/api/ncc/labels?customerId=1234567"), 1);
    EXPECT_EQ(requestsTo("/api/ncc/keywords?nccLabelId="), 4);
    EXPECT_EQ(server_->requests().size(), 1u + 4u + 5u + 6u);

    // The next reload reads them again: the states are those of this fill, not of an earlier one.
    server_->clearRequests();
    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    EXPECT_EQ(requestsTo("/api/ncc/campaigns/"), 5);
    EXPECT_EQ(requestsTo("/api/ncc/adgroups/"), 6);
}

TEST_F(FavoriteTables, AStateThatCouldNotBeReadIsAskedForAgainByTheNextKeyword) {
    const auto clothes = group("의류 메인");
    sandbox::Faults f;
    f.pathPrefix = "/api/ncc/adgroups/" + clothes.id;
    f.count = 1;
    f.status = 500;
    server_->setFaults(f);
    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    const KeywordGrid& a = tables[0];
    ASSERT_EQ(keywords(a), kLabelA);
    EXPECT_EQ(a.cell(KeywordGrid::GroupOnOff, 0), QString());  // its read failed
    EXPECT_EQ(a.cell(KeywordGrid::LinkUrl, 0), QString());
    EXPECT_EQ(a.cell(KeywordGrid::GroupOnOff, 1), QStringLiteral("ELIGIBLE"));  // asked again
    // Twice for label A's fill, once for label C's (its paused keyword is in the same group).
    EXPECT_EQ(requestsTo("/api/ncc/adgroups/" + clothes.id), 2 + 1);
}

// The shown table keeps its rows while the states are read: it is held only to replace its rows.
TEST_F(FavoriteTables, NoStateIsReadWhileTheShownTableIsHeld) {
    fillStale(0, QStringLiteral("예전 키워드"));
    sandbox::Faults f;
    f.pathPrefix = "/api/ncc/adgroups/";
    f.latencyMs = 300;
    server_->setFaults(f);
    bool reloaded = false;
    std::thread reload([&] { reloaded = ReloadFavorites(page(), LogChannel::Favorites); });
    ASSERT_TRUE(WaitUntil([&] { return requestsTo("/api/ncc/adgroups/") > 0; }, std::chrono::seconds(30)));
    // A group state is being read for slot 0 right now: a reader gets the table at once, with its rows.
    EXPECT_EQ(keywords(tables[0]), QStringList{QStringLiteral("예전 키워드")});
    // The next label's keywords may be asked for ahead, never the one after it.
    EXPECT_LE(requestsTo("/api/ncc/keywords?nccLabelId=" + label("즐겨찾기 B").id), 1);
    EXPECT_EQ(requestsTo("/api/ncc/keywords?nccLabelId=" + label("즐겨찾기 C").id), 0);
    reload.join();
    EXPECT_TRUE(reloaded);
    EXPECT_EQ(keywords(tables[0]), kLabelA);
}

TEST_F(FavoriteTables, AFailedKeywordRequestOfOneLabelEmptiesOnlyItsTable) {
    fillStale(1, QStringLiteral("예전 키워드"));
    const auto b = label("즐겨찾기 B");
    sandbox::Faults f;
    f.pathPrefix = "/api/ncc/keywords?nccLabelId=" + b.id;
    f.status = 500;
    server_->setFaults(f);
    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    EXPECT_EQ(keywords(tables[0]), kLabelA);
    EXPECT_EQ(tables[1].rowCount(), 0);
    EXPECT_EQ(caption(1), QStringLiteral("즐겨찾기 B"));
    EXPECT_EQ(keywords(tables[2]), kLabelC);
    EXPECT_TRUE(log_->texts(LogChannel::Favorites)
                    .contains(QStringLiteral("Error fetching data from URL: ") + base() +
                              QStringLiteral("/api/ncc/keywords?nccLabelId=") + Q(b.id) +
                              QStringLiteral("&recordSize=1001")));
    EXPECT_TRUE(log_->contains(QStringLiteral("Exception message: Error: ")));
}

TEST_F(FavoriteTables, AKeywordWithoutABidKeepsTheKeywordsBeforeIt) {
    const auto a = label("즐겨찾기 A");
    sandbox::Faults f;
    f.pathPrefix = "/api/ncc/keywords?nccLabelId=" + a.id;
    f.dropMember = "bidAmt";
    server_->setFaults(f);
    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    EXPECT_EQ(tables[0].rowCount(), 0);  // the first keyword already lacks it
    EXPECT_TRUE(log_->texts(LogChannel::Favorites)
                    .contains(QStringLiteral("Exception message: Value 'bidAmt' not found")));
    EXPECT_EQ(keywords(tables[1]), kLabelB);
}

TEST_F(FavoriteTables, ElevenLabelsFillTenAndTheEleventhIsNotAskedFor) {
    const auto bulk = server_->keywords(group("대량 키워드").id);
    std::vector<std::string> added;
    for (int i = 0; i < 7; ++i) {
        const auto id = server_->addLabel("추가 라벨 " + std::to_string(i + 1),
                                          {bulk.at(static_cast<size_t>(10 + i)).id});
        ASSERT_TRUE(id.has_value());
        added.push_back(*id);
    }
    ASSERT_EQ(server_->labels().size(), 11u);

    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    EXPECT_EQ(caption(9), QStringLiteral("추가 라벨 6"));
    EXPECT_EQ(keywords(tables[9]), QStringList{Q(bulk.at(15).keyword)});
    EXPECT_EQ(requestsTo("/api/ncc/keywords?nccLabelId="), 10);
    EXPECT_EQ(requestsTo("/api/ncc/keywords?nccLabelId=" + added.back()), 0);
    EXPECT_TRUE(log_->texts(LogChannel::Favorites)
                    .contains(QStringLiteral(
                                  "즐겨찾기 슬롯 없음 (최대 10개) - 라벨 [추가 라벨 7] 건너뜀 nccLabelId: ") +
                              Q(added.back())));
    EXPECT_EQ(LabelList.size(), 11u);  // the list keeps every label: position n is still slot n
}

// Without the label list nothing is touched: the slots keep what they show, and the error reaches the
// caller (the button shows it, the loop ends its pass).
TEST_F(FavoriteTables, ALabelListThatCannotBeReadTouchesNoSlot) {
    struct Case {
        const char* name;
        sandbox::Faults faults;
    };
    const Case cases[] = {
        {"ErrorStatus", {.pathPrefix = "/api/ncc/labels", .status = 500}},
        {"NotJson", {.pathPrefix = "/api/ncc/labels", .malformedBody = true}},
        {"NotAnArray", {.pathPrefix = "/api/ncc/labels", .jsonNotArray = true}},
        {"NoName", {.pathPrefix = "/api/ncc/labels", .dropMember = "name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
        server_->setFaults(c.faults);
        server_->clearRequests();
        EXPECT_ANY_THROW(ReloadFavorites(page(), LogChannel::Favorites));
        EXPECT_EQ(keywords(tables[0]), kLabelA);
        EXPECT_EQ(caption(0), QStringLiteral("즐겨찾기 A"));
        EXPECT_TRUE(LabelList.empty());
        EXPECT_EQ(server_->requests().size(), 1u);
        server_->clearFaults();
    }
}

TEST_F(FavoriteTables, DebugModeShowsEachLabelWithNAForAMissingDate) {
    DebugMode = true;
    sandbox::Faults f;
    f.pathPrefix = "/api/ncc/labels";
    f.dropMember = "regTm";
    server_->setFaults(f);
    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    const auto a = label("즐겨찾기 A");
    const TMyRecord first = *LabelList.at(0);
    EXPECT_FALSE(first.regTm.isValid());
    ASSERT_TRUE(first.editTm.isValid());
    EXPECT_TRUE(
        log_->texts(LogChannel::Favorites)
            .contains(QStringLiteral("nccLabelId: %1, customerId: 1234567, name: 즐겨찾기 A, color: #E53935, "
                                     "regTm: N/A, editTm: %2")
                          .arg(Q(a.id), DateTextOrNA(first.editTm))));
    EXPECT_EQ(DateTextOrNA(QDateTime()), QStringLiteral("N/A"));
    EXPECT_NE(DateTextOrNA(first.editTm), QStringLiteral("N/A"));
}

TEST_F(FavoriteTables, TheVisibleSlotsOptionsAreSavedUnderItsLabelAndLoadedByTheNextReload) {
    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    visibleTab = 1;
    KeywordGrid& b = tables[1];
    ASSERT_EQ(b.rowCount(), 2);
    b.setCell(KeywordGrid::Selected, 0, QStringLiteral("True"));
    b.setCell(KeywordGrid::TargetRank, 0, QStringLiteral("3"));
    b.setCell(KeywordGrid::MaxBid, 0, QStringLiteral("5000"));
    ASSERT_TRUE(SaveFavoriteOptions(page(), LogChannel::Favorites));
    const QString path =
        OptionFilePath(data.path(), Q(sandbox::kAdvertiserLoginId), Q(label("즐겨찾기 B").id));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(log_->texts(LogChannel::Favorites).contains(path));

    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    EXPECT_EQ(b.cell(KeywordGrid::Selected, 0), QStringLiteral("True"));
    EXPECT_EQ(b.cell(KeywordGrid::TargetRank, 0), QStringLiteral("3"));
    EXPECT_EQ(b.cell(KeywordGrid::MaxBid, 0), QStringLiteral("5000"));
    EXPECT_EQ(tables[0].cell(KeywordGrid::TargetRank, 0), QString());  // another label's file: none
}

// Before any labels are loaded there is no label id: the file would be "<login>_.txt" of no slot.
TEST_F(FavoriteTables, ASaveWithoutALabelIdIsRefused) {
    tables[0].addRow(QStringList(KeywordGrid::ColumnCount));
    EXPECT_FALSE(SaveFavoriteOptions(page(), LogChannel::Favorites));
    EXPECT_TRUE(
        log_->texts(LogChannel::Favorites).contains(QStringLiteral("Record not found for nccLabelId: ")));
    EXPECT_TRUE(log_->texts(LogChannel::Favorites)
                    .contains(QStringLiteral("즐겨찾기 환경설정 저장 안 함 - 탭 0에 라벨 없음")));
    EXPECT_FALSE(QFileInfo::exists(OptionFilePath(data.path(), Q(sandbox::kAdvertiserLoginId), QString())));
    EXPECT_FALSE(QFileInfo::exists(OptionFolder(data.path())));
}

// Reload and save run on the UI thread and keep its events running; a click that comes meanwhile must
// not start a second one inside the first.
TEST_F(FavoriteTables, ASecondReloadOrSaveDuringAReloadIsRefusedAndTheWindowStaysLive) {
    bool nestedReload = true, nestedSave = true;
    int ticks = 0;
    QTimer clicks;
    QObject::connect(&clicks, &QTimer::timeout, &clicks, [&] {
        if (++ticks != 1) return;
        nestedReload = ReloadFavorites(page(), LogChannel::Favorites);
        nestedSave = SaveFavoriteOptions(page(), LogChannel::Favorites);
    });
    clicks.start(0);
    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    clicks.stop();
    EXPECT_GE(ticks, 1);  // the timer ran during the reload
    EXPECT_FALSE(nestedReload);
    EXPECT_FALSE(nestedSave);
    EXPECT_TRUE(log_->texts(LogChannel::Favorites)
                    .contains(QStringLiteral("즐겨찾기 불러오기/저장 진행 중 - 불러오기 요청 거절")));
    EXPECT_TRUE(log_->texts(LogChannel::Favorites)
                    .contains(QStringLiteral("즐겨찾기 불러오기/저장 진행 중 - 환경설정 저장 요청 거절")));
    EXPECT_EQ(requestsTo("/api/ncc/labels"), 1);
    EXPECT_EQ(keywords(tables[0]), kLabelA);
    EXPECT_FALSE(FavoritesWorkRunning());
}

// A loop's reload on its worker waits for the one the window runs, then runs its own.
TEST_F(FavoriteTables, AWorkersReloadWaitsForTheRunningOne) {
    std::thread worker;
    bool workerReloaded = false;
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, &start, [&] {
        worker = std::thread([&] { workerReloaded = ReloadFavorites(page(), LogChannel::Favorites); });
        // The worker is at the gate while this reload still runs.
        EXPECT_TRUE(FavoritesWorkRunning());
    });
    start.start(0);
    ASSERT_TRUE(ReloadFavorites(page(), LogChannel::Favorites));
    ASSERT_TRUE(worker.joinable());
    worker.join();
    EXPECT_TRUE(workerReloaded);
    EXPECT_EQ(requestsTo("/api/ncc/labels"), 2);
    EXPECT_EQ(keywords(tables[0]), kLabelA);
}

TEST_F(FavoriteTables, SlotIndexesOutsideTheTenGiveNoTable) {
    struct Case {
        int index;
        bool table;
    };
    for (const Case c : {Case{-1, false}, Case{0, true}, Case{9, true}, Case{10, false}}) {
        log_->clear();
        EXPECT_EQ(FavoriteGridByIndex(page(), c.index, LogChannel::Favorites) != nullptr, c.table) << c.index;
        EXPECT_EQ(
            log_->texts(LogChannel::Favorites)
                .contains(QStringLiteral("ShowCurrentGrid 잘못된 탭 인덱스: ") + QString::number(c.index)),
            !c.table);
    }
    visibleTab = 10;
    EXPECT_EQ(ActiveFavoriteGrid(page(), LogChannel::Favorites), nullptr);
    EXPECT_TRUE(log_->texts(LogChannel::Favorites).contains(QStringLiteral("잘못된 탭 인덱스: 10")));
}

}  // namespace

namespace {

// The label request asked ahead ends at shutdown: the reload does not wait for a slow answer nobody
// needs any more (up to its stall limit).
TEST_F(FavoriteTables, ShutdownAbandonsTheLabelRequestAskedAhead) {
    sandbox::Faults slow;
    slow.pathPrefix = "/api/ncc/keywords?nccLabelId=" + label("즐겨찾기 B").id;
    slow.latencyMs = 20000;
    server_->setFaults(slow);
    std::atomic<bool> done{false};
    std::thread reload([&] {
        ReloadFavorites(page(), LogChannel::Favorites);
        done = true;
    });
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const auto& r : server_->requests())
                if (r.target.rfind(slow.pathPrefix, 0) == 0) return true;
            return false;
        },
        std::chrono::seconds(10)));
    RequestShutdown();
    const bool ended = WaitUntil([&] { return done.load(); }, std::chrono::seconds(5));
    server_->stop();  // ends the slow answer either way
    reload.join();
    ResetShutdown();
    EXPECT_TRUE(ended);
}

}  // namespace
