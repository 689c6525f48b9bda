// Campaigns, ad groups and keywords read from the sandbox ad centre into the record lists and tables.
#include "RetrievalFixture.h"
#include "api/Retrieval.h"
#include "bidding/GroupKeywords.h"
#include "common/SharedState.h"
#include "tests/support/QtPrinters.h"

#include <algorithm>

namespace velbrin::testing {
namespace {

using Retrieval = RetrievalTest;

// Turns the sandbox's campaigns into their names in the sandbox's order, so the list can be
// compared as a whole with what FetchCampaigns returns.
QStringList Names(const std::vector<sandbox::CampaignInfo>& campaigns) {
    QStringList out;
    for (const auto& c : campaigns) out << Q(c.name);
    return out;
}

// FetchCampaigns must return the names in the sandbox's order and fill CampaignDataArray with one
// entry per campaign, keyed by id. It must also send exactly one request, scoped by the customer
// id that SignInAdvertiser stored; the expected target shows that id as 1234567.
TEST_F(Retrieval, CampaignsOfTheCustomerInTheirOrder) {
    const QStringList names = FetchCampaigns();
    EXPECT_EQ(names, Names(server_->campaigns()));
    ASSERT_EQ(CampaignDataArray.size(), server_->campaigns().size());
    EXPECT_EQ(CampaignDataArray.at(0)->CampaignId, Q(server_->campaigns()[0].id));
    // Only this one request is listed because the fixture's SetUp clears the recorded requests
    // after signing in.
    EXPECT_EQ(targets(), std::vector<std::string>{"/api/ncc/campaigns?customerId=1234567"});
    // texts(0) drops the "[date-time] " stamp and keeps channel 0 only. The raw answer body comes
    // first and the completion line comes last.
    const QStringList lines = log_->texts(0);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[{")));  // the whole answer
    EXPECT_EQ(lines.last(), QStringLiteral("캠페인 정보 완료"));
}

TEST_F(Retrieval, AFailedCampaignsAnswerKeepsThePreviousList) {
    const QStringList before = FetchCampaigns();
    // From here on, campaign requests get a 500 answer. The log is cleared next, so the checks
    // below see only the second fetch.
    answerStatus("/api/ncc/campaigns", 500);
    log_->clear();
    EXPECT_EQ(FetchCampaigns(), before);
    EXPECT_EQ(CampaignDataArray.size(), static_cast<std::size_t>(before.size()));
    const QStringList lines = log_->texts(0);
    // The 500 answer is logged first with its "Error: " text, and then the JSON failure is logged
    // with code 100.
    EXPECT_TRUE(lines.contains(QStringLiteral("Invalid JSON format. [100]")));
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Error: ")));
}

TEST_F(Retrieval, CampaignsJsonThatIsNotAListRaisesAndKeepsTheList) {
    const QStringList before = FetchCampaigns();
    // The fault is limited by pathPrefix to the campaigns path. With jsonNotArray set, the answer
    // parses as JSON but is not a list, and FetchCampaigns must throw instead of returning. The
    // list it built before stays at the same size.
    sandbox::Faults f;
    f.pathPrefix = "/api/ncc/campaigns";
    f.jsonNotArray = true;
    server_->setFaults(f);
    EXPECT_THROW(FetchCampaigns(), std::exception);
    EXPECT_EQ(CampaignDataArray.size(), static_cast<std::size_t>(before.size()));
}

// get_all_group replaces every row of the table, so the "True" row added before is expected to be
// gone. Each new row is unticked ("False"), followed by the customer id twice, the campaign name
// and id, the group name and id, and three empty cells.
TEST_F(Retrieval, AllGroupsFillTheGroupTableUnticked) {
    FetchCampaigns();
    GroupTable table(false);
    table.addRow({QStringLiteral("True"), QStringLiteral("old row")});
    // Requests are cleared after FetchCampaigns, so the count below covers only the per-campaign
    // group requests.
    server_->clearRequests();
    get_all_group(table);

    std::vector<QStringList> expected;
    std::string lastCampaign;
    // The expected rows run campaign by campaign, and within each campaign group by group, in the
    // sandbox's order.
    for (const auto& c : server_->campaigns()) {
        for (const auto& g : server_->groups(c.id))
            expected.push_back({QStringLiteral("False"),
                                QStringLiteral("1234567"),
                                QStringLiteral("1234567"),
                                Q(c.name),
                                Q(c.id),
                                Q(g.name),
                                Q(g.id),
                                {},
                                {},
                                {}});
        // lastCampaign ends as the final campaign. Each campaign's group fetch replaces
        // AdgroupDataArray, so only that campaign's groups remain.
        lastCampaign = c.id;
    }
    EXPECT_EQ(table.rows(), expected);
    // One request per campaign, in order; the last campaign's groups stay in the list.
    EXPECT_EQ(targets().size(), server_->campaigns().size());
    EXPECT_EQ(AdgroupDataArray.size(), server_->groups(lastCampaign).size());
    const QStringList lines = log_->texts(0);
    EXPECT_TRUE(lines.contains(QStringLiteral("get_all_group start")));
    EXPECT_EQ(lines.last(), QStringLiteral("get_all_group end"));
    // Each campaign logs a progress line as "[id][name]". Only the first campaign's line is
    // checked.
    const auto first = server_->campaigns()[0];
    EXPECT_TRUE(lines.contains(Q("[" + first.id + "][" + first.name + "] 캠페인 처리중............")));
}

// SelectCampaign(0) returns the campaign's id and the combo items: a leading placeholder item
// followed by the group names. It sends a single group request capped at recordSize=1001.
TEST_F(Retrieval, CampaignChoiceListsItsGroupsForTheCombo) {
    FetchCampaigns();
    const auto shop = server_->campaigns()[0];
    // The log and the requests are cleared after FetchCampaigns, so only the selection's own
    // output is compared.
    log_->clear();
    server_->clearRequests();
    const CampaignChoice choice = SelectCampaign(0);
    EXPECT_EQ(choice.campaignId, Q(shop.id));
    QStringList items{QStringLiteral("그룹 선택")};
    for (const auto& g : server_->groups(shop.id)) items << Q(g.name);
    EXPECT_EQ(choice.groupItems, items);
    EXPECT_EQ(AdgroupDataArray.size(), server_->groups(shop.id).size());
    EXPECT_EQ(targets(),
              std::vector<std::string>{"/api/ncc/adgroups?nccCampaignId=" + shop.id + "&recordSize=1001"});
    const QString name = Q(shop.name);
    // The expected log starts with these lines. The group count is items.size() - 1 because the
    // placeholder is not a group; for example, three groups give four items and a count of 3. The
    // first group line carries index 0.
    const QStringList expectedLines = {
        QStringLiteral(">>>>>>> 선택 캠페인 [0][%1][%2]").arg(Q(shop.id), name),
        QStringLiteral("조회중 캠페인:") + name,
        QStringLiteral("캠페인 파싱 --- [%1] [%2]").arg(name, Q(shop.id)),
        QStringLiteral("캠페인[%1] 그룹의 개수[%2]").arg(name).arg(items.size() - 1),
        QStringLiteral("[0] [%1][%2] 그룹처리중.....").arg(name, items[1]),
    };
    // mid compares only this prefix, so the per-group lines after the first one are not checked.
    EXPECT_EQ(log_->texts(0).mid(0, expectedLines.size()), expectedLines);
}

// Both -1 and 99 fall outside the campaign list. Each gives an empty campaign id and a combo
// holding only the placeholder.
TEST_F(Retrieval, ACampaignIndexOutOfRangeChoosesNoCampaign) {
    FetchCampaigns();
    for (int index : {-1, 99}) {
        const CampaignChoice choice = SelectCampaign(index);
        EXPECT_TRUE(choice.campaignId.isEmpty());
        EXPECT_EQ(choice.groupItems, QStringList{QStringLiteral("그룹 선택")});  // the 400 answer is not JSON
    }
}

// The status comes from "status". The link is pcChannelKey, or mobileChannelKey when the pc key is
// missing or empty; for example, the second case has pc "" and so gives "m.a.kr". A missing
// status, a non-object or a non-JSON answer gives both fields empty.
TEST(LookupStatus, StatusAndLinkOfAnAnswer) {
    struct Case {
        const char* answer;
        const char* status;
        const char* link;
    } cases[] = {
        {R"({"status":"ELIGIBLE","pcChannelKey":"www.a.kr","mobileChannelKey":"m.a.kr"})", "ELIGIBLE",
         "www.a.kr"},
        {R"({"status":"PAUSED","pcChannelKey":"","mobileChannelKey":"m.a.kr"})", "PAUSED", "m.a.kr"},
        {R"({"status":"ELIGIBLE","mobileChannelKey":"m.a.kr"})", "ELIGIBLE", "m.a.kr"},
        {R"({"status":"ELIGIBLE","pcChannelKey":"","mobileChannelKey":""})", "ELIGIBLE", ""},
        {R"({"status":"ELIGIBLE"})", "ELIGIBLE", ""},  // a campaign has no link
        {R"({"pcChannelKey":"www.a.kr"})", "", ""},    // status is required
        {R"([{"status":"ELIGIBLE"}])", "", ""},        // not an object
        {"Error: HTTP/1.1 500 Internal Server Error", "", ""},
    };
    // Streaming c.answer into each check names the failing case in the test output.
    for (const Case& c : cases) {
        const StatusAndLink out = LookupStatus(QString::fromUtf8(c.answer));
        EXPECT_EQ(out.status, QString::fromUtf8(c.status)) << c.answer;
        EXPECT_EQ(out.link, QString::fromUtf8(c.link)) << c.answer;
    }
}

// A plain TEST has no fixture, so a local LogCapture collects channel 0. A non-JSON answer logs
// three lines: the answer itself, a 42-dash separator, and the error with code 300.
TEST(LookupStatus, AnAnswerThatIsNotJsonIsLoggedWithItsFailure) {
    LogCapture log;
    const QString answer = QStringLiteral("Error: HTTP/1.1 502 Bad Gateway");
    LookupStatus(answer);
    EXPECT_EQ(log.texts(0), (QStringList{answer, QString(42, QLatin1Char('-')),
                                         QStringLiteral("Error: Invalid JSON format.300")}));
}

// ---- keyword loads ----

QStringList Column(const KeywordGrid& grid, int column) {
    // value() gives an empty string for a row shorter than the column, so short rows do not break
    // the loop.
    QStringList out;
    for (const QStringList& row : grid.rows()) out << row.value(column);
    return out;
}

// An option record has twelve '^' fields. Tracing row 0 into the columns below shows: field 0 is
// Selected, 4 is TargetRank, 6 is MaxBid, 7 is MinBid, 8 is Device, 9 is BidStep and 10 is Region.
// The records cover keywords 0 and 1 only.
TEST_F(Retrieval, AGroupChoiceLoadsKeywordsWithLinkStatesAndOptions) {
    const auto clothes = group("의류 메인");
    const auto keywords = server_->keywords(clothes.id);
    ASSERT_GE(keywords.size(), 3u);
    writeOptions(Q(clothes.id), {QStringLiteral("False^%1^%2^여성의류^3^0^5000^100^PC^20^09680101^False")
                                     .arg(Q(clothes.id), Q(keywords[0].id)),
                                 QStringLiteral("True^%1^%2^원피스^0^0^0^50^MOBILE^1000^^True")
                                     .arg(Q(clothes.id), Q(keywords[1].id))});
    KeywordGrid grid;
    // The stale row must be gone after the load, so the row count equals the number of keywords.
    grid.addRow({QStringLiteral("stale")});
    // select_group returns the group id. "given" is the name it logs when the group is not in
    // AdgroupDataArray.
    EXPECT_EQ(select_group(Q(clothes.campaignId), Q(clothes.id), QStringLiteral("given"), LogChannel::Main,
                           grid, {data.path(), {}}),
              Q(clothes.id));

    ASSERT_EQ(grid.rowCount(), static_cast<int>(keywords.size()));
    for (int row = 0; row < grid.rowCount(); ++row) {
        const auto& k = keywords[static_cast<size_t>(row)];
        EXPECT_EQ(grid.cell(KeywordGrid::AdgroupId, row), Q(clothes.id));
        EXPECT_EQ(grid.cell(KeywordGrid::KeywordId, row), Q(k.id));
        EXPECT_EQ(grid.cell(KeywordGrid::Keyword, row), Q(k.keyword));
        EXPECT_EQ(grid.cell(KeywordGrid::BidAmt, row), QString::number(k.bidAmt));
        // With a pc key present, every row's link is the group's pc key. Both state columns repeat
        // the keyword's own status.
        EXPECT_EQ(grid.cell(KeywordGrid::LinkUrl, row), Q(clothes.pcChannelKey));
        EXPECT_EQ(grid.cell(KeywordGrid::KeywordState, row), Q(k.status));
        EXPECT_EQ(grid.cell(KeywordGrid::Status, row), Q(k.status));
        EXPECT_EQ(grid.cell(KeywordGrid::CampaignId, row), Q(clothes.campaignId));
        EXPECT_EQ(grid.cell(KeywordGrid::CampaignOnOff, row), QStringLiteral("ELIGIBLE"));
        EXPECT_EQ(grid.cell(KeywordGrid::GroupOnOff, row), Q(clothes.status));
        EXPECT_FALSE(grid.cell(KeywordGrid::InspectStatus, row).isEmpty());
    }
    EXPECT_TRUE(Column(grid, KeywordGrid::Status).contains(QStringLiteral("PAUSED")));  // 블라우스 is locked
    // The option file: row 0 as written, row 1 with its limits, the rest untouched.
    const auto options = [&](int row) {
        QStringList out;
        for (int c : {KeywordGrid::Selected, KeywordGrid::TargetRank, KeywordGrid::MaxBid,
                      KeywordGrid::MinBid, KeywordGrid::Device, KeywordGrid::BidStep, KeywordGrid::Region})
            out << grid.cell(c, row);
        return out.join(QLatin1Char('|'));
    };
    EXPECT_EQ(options(0), QStringLiteral("False|3|5000|100|PC|20|09680101"));
    // Row 1's record held max 0, min 50, step 1000 and an empty region. After loading, the row
    // reads max 100000, min 70, step 10 and region 09680101.
    EXPECT_EQ(options(1), QStringLiteral("True|0|100000|70|MOBILE|10|09680101"));
    EXPECT_EQ(options(2), QStringLiteral("||||||"));
    // KeywordDataArray holds every keyword of the group, not just those that have options.
    EXPECT_EQ(KeywordDataArray.size(), keywords.size());

    // Keywords first, then the campaign and the group.
    EXPECT_EQ(targets(), (std::vector<std::string>{
                             "/api/ncc/keywords?nccAdgroupId=" + clothes.id + "&recordSize=1001",
                             "/api/ncc/campaigns/" + clothes.campaignId, "/api/ncc/adgroups/" + clothes.id}));
    // The first line names the group id and the given name. The next-to-last line reports the
    // option file read together with the login id. The last line is filled, in order, with the
    // login id, the group id and the given name.
    const QStringList lines = log_->texts(0);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral(">>>>>>> 키워드 조회 그룹[%1][given].....").arg(Q(clothes.id)));
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral(">>> 설정파일 읽기, 키워드 조회 완료 ::") + kLoginId);
    EXPECT_EQ(lines.last(),
              QStringLiteral(">>>>>>> 키워드 조회 그룹 아이디[%1] 그룹번호[%2] 그룸명[%3] 완료....")
                  .arg(kLoginId, Q(clothes.id), QStringLiteral("given")));
}

// FetchCampaignAdgroups puts the group into AdgroupDataArray. select_group then logs the group's
// index, which is the first member of found, along with the listed name, and uses that name in
// place of "given". All of these lines go to channel 1 (MultiGroup).
TEST_F(Retrieval, GroupFoundInTheListLogsItsIndexOnTheCallersChannel) {
    const auto shoes = group("신발");
    FetchCampaignAdgroups(Q(shoes.campaignId));
    const auto found =
        AdgroupDataArray.findFirst([&](const TAdgroupData& g) { return g.nccAdgroupId == Q(shoes.id); });
    ASSERT_TRUE(found);
    log_->clear();
    KeywordGrid grid;
    select_group(Q(shoes.campaignId), Q(shoes.id), QStringLiteral("given"), LogChannel::MultiGroup, grid,
                 {data.path(), {}});
    const QStringList lines = log_->texts(1);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(
        lines[0],
        QStringLiteral(">>>>>>> 선택 그룹 [%1][%2][%3]").arg(found->first).arg(Q(shoes.id), Q(shoes.name)));
    EXPECT_EQ(lines.last(),
              QStringLiteral(">>>>>>> 키워드 조회 그룹 아이디[%1] 그룹번호[%2] 그룸명[%3] 완료....")
                  .arg(kLoginId, Q(shoes.id), Q(shoes.name)));
    // An empty channel 0 shows that the load logs nothing outside the caller's channel.
    EXPECT_EQ(log_->texts(0), QStringList());  // nothing of this load on another channel
}

// The group's pc key is empty, so every row must take the mobile key as its link.
TEST_F(Retrieval, MobileKeyIsTheLinkWhenThePcKeyIsEmpty) {
    const auto shoes = group("신발");
    ASSERT_TRUE(shoes.pcChannelKey.empty());
    KeywordGrid grid;
    FetchKeywords(Q(shoes.campaignId), Q(shoes.id), Q(shoes.name), LogChannel::Main, grid, {data.path(), {}});
    ASSERT_EQ(grid.rowCount(), static_cast<int>(server_->keywords(shoes.id).size()));
    for (const QString& link : Column(grid, KeywordGrid::LinkUrl)) EXPECT_EQ(link, Q(shoes.mobileChannelKey));
}

// When the campaign is paused, every row shows PAUSED as the campaign state. Every row also copies
// the group's status.
TEST_F(Retrieval, PausedCampaignAndGroupStatesReachEveryRow) {
    const auto season = group("시즌 상품");
    KeywordGrid grid;
    FetchKeywords(Q(season.campaignId), Q(season.id), Q(season.name), LogChannel::Main, grid,
                  {data.path(), {}});
    ASSERT_GT(grid.rowCount(), 0);
    for (const QString& s : Column(grid, KeywordGrid::CampaignOnOff)) EXPECT_EQ(s, QStringLiteral("PAUSED"));
    for (const QString& s : Column(grid, KeywordGrid::GroupOnOff)) EXPECT_EQ(s, Q(season.status));
}

// The group has no keywords, so the stale row is removed and the grid ends empty. The option file
// is still read, and its load is logged with the path and the group id. The record names a keyword
// id the sandbox does not have.
TEST_F(Retrieval, AGroupWithoutKeywordsEndsWithNoRowsAndStillReadsItsOptions) {
    const auto empty = group("빈 그룹");
    writeOptions(Q(empty.id),
                 {QStringLiteral("False^%1^nkw-gone^x^3^0^5000^100^PC^20^09680101^False").arg(Q(empty.id))});
    KeywordGrid grid;
    grid.addRow({QStringLiteral("stale")});
    FetchKeywords(Q(empty.campaignId), Q(empty.id), Q(empty.name), LogChannel::Main, grid, {data.path(), {}});
    EXPECT_EQ(grid.rowCount(), 0);
    const QString path = OptionFilePath(data.path(), kLoginId, Q(empty.id));
    EXPECT_TRUE(
        log_->texts(0).contains(QStringLiteral("%1 옵션파일 로딩[%2] Done typeUnit").arg(path, Q(empty.id))));
}

// Nothing has filled AdgroupDataArray, so the given name reaches the log. The 1001 rows match the
// recordSize=1001 cap of the keyword request.
TEST_F(Retrieval, AGroupNotInTheListLoadsUnderTheGivenName) {
    const auto bulk = group("대량 키워드");
    ASSERT_TRUE(AdgroupDataArray.empty());
    KeywordGrid grid;
    select_group(Q(bulk.campaignId), Q(bulk.id), QStringLiteral("주어진 이름"), LogChannel::Main, grid,
                 {data.path(), {}});
    EXPECT_EQ(grid.rowCount(), 1001);
    EXPECT_TRUE(log_->texts(0).contains(
        QStringLiteral(">>>>>>> 키워드 조회 그룹[%1][주어진 이름].....").arg(Q(bulk.id))));
}

TEST_F(Retrieval, AFailedKeywordAnswerRaisesAndLeavesTheTable) {
    const auto clothes = group("의류 메인");
    KeywordGrid grid;
    FetchKeywords(Q(clothes.campaignId), Q(clothes.id), Q(clothes.name), LogChannel::Main, grid,
                  {data.path(), {}});
    // The rows of a successful load are kept, so the failed reload can be shown to leave them
    // unchanged.
    const auto before = grid.rows();
    answerStatus("/api/ncc/keywords", 500);
    // The 500 on the keywords path must make FetchKeywords throw "Invalid JSON format. [1]".
    // ADD_FAILURE runs only if no exception is thrown.
    try {
        FetchKeywords(Q(clothes.campaignId), Q(clothes.id), Q(clothes.name), LogChannel::Main, grid,
                      {data.path(), {}});
        ADD_FAILURE() << "no error raised";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Invalid JSON format. [1]");
    }
    EXPECT_EQ(grid.rows(), before);
}

// The "/api/ncc/adgroups/" prefix fails only the single-group read. The keyword list and the
// campaign read still succeed. The group state and the link stay empty, while the campaign state
// is filled and the error is logged with code 300.
TEST_F(Retrieval, AFailedStatusReadStillWritesTheRows) {
    const auto clothes = group("의류 메인");
    answerStatus("/api/ncc/adgroups/", 500);
    KeywordGrid grid;
    FetchKeywords(Q(clothes.campaignId), Q(clothes.id), Q(clothes.name), LogChannel::Main, grid,
                  {data.path(), {}});
    ASSERT_EQ(grid.rowCount(), static_cast<int>(server_->keywords(clothes.id).size()));
    EXPECT_EQ(grid.cell(KeywordGrid::GroupOnOff, 0), QString());
    EXPECT_EQ(grid.cell(KeywordGrid::LinkUrl, 0), QString());
    EXPECT_EQ(grid.cell(KeywordGrid::CampaignOnOff, 0), QStringLiteral("ELIGIBLE"));
    EXPECT_TRUE(log_->texts(0).contains(QStringLiteral("Error: Invalid JSON format.300")));
}

// The ids are percent-encoded before use: & becomes %26, = becomes %3D, / becomes %2F, # becomes
// %23 and a space becomes %20. Each id therefore stays one query value or one path segment. All
// three requests are still sent, and the grid ends with no rows.
TEST_F(Retrieval, IdsCannotSteerTheRequest) {
    KeywordGrid grid;
    const QString hostile = QStringLiteral("g1&nccLabelId=lbl/../x#y");
    FetchKeywords(QStringLiteral("c 1"), hostile, QString(), LogChannel::Main, grid, {data.path(), {}});
    const auto seen = targets();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "/api/ncc/keywords?nccAdgroupId=g1%26nccLabelId%3Dlbl%2F..%2Fx%23y&recordSize=1001");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], "/api/ncc/campaigns/c%201");
    EXPECT_EQ(seen[2], "/api/ncc/adgroups/g1%26nccLabelId%3Dlbl%2F..%2Fx%23y");
    EXPECT_EQ(grid.rowCount(), 0);
}

TEST_F(Retrieval, DebugModeLogsEveryFieldOfEveryKeyword) {
    const auto shoes = group("신발");
    const auto keywords = server_->keywords(shoes.id);
    // DebugMode is set here; SandboxTest's TearDown sets it back to false.
    DebugMode = true;
    KeywordGrid grid;
    FetchKeywords(Q(shoes.campaignId), Q(shoes.id), Q(shoes.name), LogChannel::MultiGroup, grid,
                  {data.path(), {}});
    // Each keyword gets fifteen labelled lines in this fixed order. The search starts from the
    // first keyword's id line, and the lines that follow must carry the labels in turn.
    const QStringList lines = log_->texts(0);  // the field lines always go to channel 0
    const QStringList labels = {QStringLiteral("Keyword ID: "),
                                QStringLiteral("Keyword: "),
                                QStringLiteral("Customer ID: "),
                                QStringLiteral("Adgroup ID: "),
                                QStringLiteral("Campaign ID: "),
                                QStringLiteral("User Lock: "),
                                QStringLiteral("Inspect Status: "),
                                QStringLiteral("Bid Amount: "),
                                QStringLiteral("Use Group Bid Amount: "),
                                QStringLiteral("Deleted Flag: "),
                                QStringLiteral("Registration Time: "),
                                QStringLiteral("Edit Time: "),
                                QStringLiteral("Status: "),
                                QStringLiteral("Status Reason: "),
                                QStringLiteral("QI Grade: ")};
    const qsizetype first = lines.indexOf(QStringLiteral("Keyword ID: ") + Q(keywords[0].id));
    ASSERT_GE(first, 0);
    for (qsizetype i = 0; i < labels.size(); ++i) EXPECT_TRUE(lines[first + i].startsWith(labels[i])) << i;
    EXPECT_EQ(lines[first + 1], QStringLiteral("Keyword: ") + Q(keywords[0].keyword));
    EXPECT_EQ(lines[first + 2], QStringLiteral("Customer ID: 1234567"));
    EXPECT_EQ(lines[first + 5], QStringLiteral("User Lock: False"));
    EXPECT_EQ(lines[first + 7], QStringLiteral("Bid Amount: ") + QString::number(keywords[0].bidAmt));
    // The last keyword's id line appears once, so each keyword is dumped only once. The campaign
    // and group status lines, unlike the field lines, go to the caller's channel 1.
    EXPECT_EQ(lines.count(QStringLiteral("Keyword ID: ") + Q(keywords.back().id)), 1);
    const QStringList own = log_->texts(1);
    EXPECT_TRUE(own.contains(QStringLiteral("******** 캠페인 Status: ELIGIBLE")));
    EXPECT_TRUE(own.contains(QStringLiteral("그룹 Status: ") + Q(shoes.status)));
}

}  // namespace
}  // namespace velbrin::testing
