// The campaign and group choices of the one-group page against the sandbox ad centre.
#include "RetrievalFormFixture.h"
#include "app/model/Selections.h"

namespace velbrin::testing {
namespace {

// Signing in must list the campaigns in server order, leave the combo on its prompt, and put every
// group of every campaign into NextGrid4 as unselected rows carrying the account number in both
// number columns.
TEST_F(RetrievalForm, SignInFillsTheCampaignComboAndAllGroups) {
    loadAccount();
    QStringList names;
    int groups = 0;
    for (const auto& c : server_->campaigns()) {
        names << Q(c.name);
        // The expected row count sums the groups of all campaigns, so a campaign whose groups are
        // not loaded fails the ASSERT below.
        groups += static_cast<int>(server_->groups(c.id).size());
    }
    EXPECT_EQ(form.Campaign_ComboBox.items(), names);
    EXPECT_EQ(form.Campaign_ComboBox.selectedText(), QStringLiteral("캠페인 선택"));
    EXPECT_EQ(form.Group_ComboBox.items(), QStringList());  // until a campaign is chosen
    ASSERT_EQ(form.NextGrid4.rowCount(), groups);
    for (const QStringList& row : form.NextGrid4.rows()) {
        EXPECT_EQ(row[GroupTable::Selected], QStringLiteral("False"));
        EXPECT_EQ(row[GroupTable::AccountNo], QStringLiteral("1234567"));
        EXPECT_EQ(row[GroupTable::IdNo], row[GroupTable::AccountNo]);
    }
    // The first grid row must be the first group of the first campaign, so rows follow campaign
    // order and then the server's group order.
    const auto first = server_->groups(server_->campaigns()[0].id)[0];
    EXPECT_EQ(form.NextGrid4.cell(GroupTable::GroupName, 0), Q(first.name));
    EXPECT_EQ(form.NextGrid4.cell(GroupTable::AdgroupId, 0), Q(first.id));
}

TEST_F(RetrievalForm, ACampaignChoiceRefillsTheGroupCombo) {
    loadAccount();
    const auto shop = server_->campaigns()[0];
    // Cleared after loadAccount so that only the campaign choice's panel changes are recorded.
    panelShown.clear();
    form.Campaign_ComboBox.userSelect(0);
    QStringList items{QStringLiteral("그룹 선택")};
    for (const auto& g : server_->groups(shop.id)) items << Q(g.name);
    EXPECT_EQ(form.Group_ComboBox.items(), items);
    // Item 0 of the group combo is the "그룹 선택" prompt, so a selection of 0 means no group is
    // chosen yet.
    EXPECT_EQ(form.Group_ComboBox.selected(), 0);
    // The choice is also written to the shared selection values, not only to the combos.
    EXPECT_EQ(globla_camName.get(), Q(shop.name));
    EXPECT_EQ(global_CampaignId.get(), Q(shop.id));
    // Exactly one show and then one hide, with nothing reported to host.errors.
    EXPECT_EQ(panelShown, (std::vector<bool>{true, false}));
    EXPECT_TRUE(host.errors.isEmpty());
}

TEST_F(RetrievalForm, ACampaignChoiceClearsTheGroupChosenUnderTheOneBefore) {
    loadAccount();
    choose(group("의류 메인"));
    // Precondition: a group is chosen, so the clearing checked below can be seen.
    ASSERT_FALSE(global_nccAdgroupId.get().isEmpty());
    const auto brand = campaign("파워링크#2 브랜드");
    form.Campaign_ComboBox.userSelect(campaignIndex(brand.id));
    EXPECT_EQ(global_CampaignId.get(), Q(brand.id));
    // Switching campaigns empties the chosen group id and name, so a group of the old campaign
    // never stays selected under the new one.
    EXPECT_EQ(global_nccAdgroupId.get(), QString());
    EXPECT_EQ(globla_groupName.get(), QString());
    EXPECT_EQ(form.Group_ComboBox.selected(), 0);

    // until a group of the new campaign is chosen
    const auto bulk = group("대량 키워드");
    form.Group_ComboBox.userSelect(static_cast<int>(form.Group_ComboBox.items().indexOf(Q(bulk.name))));
    EXPECT_EQ(global_nccAdgroupId.get(), Q(bulk.id));
    EXPECT_EQ(globla_groupName.get(), Q(bulk.name));
}

TEST_F(RetrievalForm, AGroupChoiceFillsTheKeywordTable) {
    loadAccount();
    const auto clothes = group("의류 메인");
    const auto keywords = server_->keywords(clothes.id);
    // The saved options give the second keyword (index 1) target rank 2, device MOBILE and region
    // 09680102. The first keyword has no line, so its target rank stays empty, as the last grid
    // check expects.
    writeOptions(Q(clothes.id), {QStringLiteral("True^%1^%2^x^2^0^9000^300^MOBILE^30^09680102^True")
                                     .arg(Q(clothes.id), Q(keywords[1].id))});
    form.Campaign_ComboBox.userSelect(campaignIndex(clothes.campaignId));
    const int item = static_cast<int>(form.Group_ComboBox.items().indexOf(Q(clothes.name)));
    // Index 0 is the prompt, and -1 would mean the group is missing, so a real group must be at
    // index 1 or above.
    ASSERT_GT(item, 0);
    panelShown.clear();
    // Cleared so that lines[0] and lines[1] are the group choice's own log lines.
    log_->clear();
    form.Group_ComboBox.userSelect(item);

    EXPECT_EQ(global_nccAdgroupId.get(), Q(clothes.id));
    EXPECT_EQ(globla_groupName.get(), Q(clothes.name));
    EXPECT_EQ(panelShown, (std::vector<bool>{true, false}));
    KeywordGrid& grid = form.NextGrid1;
    ASSERT_EQ(grid.rowCount(), static_cast<int>(keywords.size()));
    EXPECT_EQ(grid.cell(KeywordGrid::Keyword, 0), Q(keywords[0].keyword));
    EXPECT_EQ(grid.cell(KeywordGrid::LinkUrl, 0), Q(clothes.pcChannelKey));
    // The campaign column takes the campaign's state, the group column copies the group's status,
    // and the keyword state repeats the Status column.
    EXPECT_EQ(grid.cell(KeywordGrid::CampaignOnOff, 0), QStringLiteral("ELIGIBLE"));
    EXPECT_EQ(grid.cell(KeywordGrid::GroupOnOff, 0), Q(clothes.status));
    EXPECT_EQ(grid.cell(KeywordGrid::KeywordState, 0), grid.cell(KeywordGrid::Status, 0));
    EXPECT_EQ(grid.cell(KeywordGrid::Selected, 1), QStringLiteral("True"));
    EXPECT_EQ(grid.cell(KeywordGrid::TargetRank, 1), QStringLiteral("2"));
    EXPECT_EQ(grid.cell(KeywordGrid::Device, 1), QStringLiteral("MOBILE"));
    EXPECT_EQ(grid.cell(KeywordGrid::Region, 1), QStringLiteral("09680102"));
    EXPECT_EQ(grid.cell(KeywordGrid::TargetRank, 0), QString());

    const QStringList lines = log_->texts(0);
    ASSERT_GE(lines.size(), 2);
    // The logged index is the combo index minus one, which skips the prompt: a group at combo item
    // 3 logs [2].
    EXPECT_EQ(lines[0], QStringLiteral(">>>>>>> 선택 인덱스 [%1]").arg(item - 1));
    EXPECT_EQ(
        lines[1],
        QStringLiteral(">>>>>>> 선택 그룹 [%1][%2][%3]").arg(item - 1).arg(Q(clothes.id), Q(clothes.name)));
}

TEST_F(RetrievalForm, TheGroupPromptOnlyShowsAndHidesThePanel) {
    loadAccount();
    choose(group("신발"));
    const auto rows = form.NextGrid1.rows();
    ASSERT_FALSE(rows.empty());
    server_->clearRequests();
    log_->clear();
    panelShown.clear();
    const QString groupId = global_nccAdgroupId.get();

    // Picking the prompt still shows and hides the panel, but it sends no request, writes no line
    // on any log channel, keeps the table and leaves the chosen group id unchanged.
    form.Group_ComboBox.userSelect(0);
    EXPECT_EQ(panelShown, (std::vector<bool>{true, false}));
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_EQ(log_->texts(-1), QStringList());
    EXPECT_EQ(form.NextGrid1.rows(), rows);
    EXPECT_EQ(global_nccAdgroupId.get(), groupId);
}

TEST_F(RetrievalForm, AFailedGroupChoiceIsLoggedAndKeepsTheTable) {
    loadAccount();
    const auto shoes = group("신발");
    choose(shoes);
    const auto rows = form.NextGrid1.rows();
    // A 500 on the keywords request makes the reload fail. The message goes only to log channel 0,
    // the previous rows stay and the panel still hides.
    answerStatus("/api/ncc/keywords", 500);
    panelShown.clear();
    // Selecting the current item again runs the group handler again, this time against the failing
    // answer.
    form.Group_ComboBox.userSelect(form.Group_ComboBox.selected());
    EXPECT_TRUE(log_->texts(0).contains(QStringLiteral("그룹 선택 오류: Invalid JSON format. [1]")));
    EXPECT_EQ(form.NextGrid1.rows(), rows);
    EXPECT_EQ(panelShown, (std::vector<bool>{true, false}));
    EXPECT_TRUE(host.errors.isEmpty());
}

TEST_F(RetrievalForm, AFailedCampaignChoiceReachesTheErrorReport) {
    loadAccount();
    choose(group("의류 메인"));
    sandbox::Faults f;
    // An adgroups answer that is not a JSON array makes the campaign choice fail. Unlike the group
    // failure, this reaches host.errors, and the group combo keeps only its prompt.
    f.pathPrefix = "/api/ncc/adgroups";
    f.jsonNotArray = true;
    server_->setFaults(f);
    panelShown.clear();
    form.Campaign_ComboBox.userSelect(1);
    EXPECT_EQ(host.errors, QStringList{QStringLiteral("Invalid class typecast")});
    EXPECT_EQ(panelShown, (std::vector<bool>{true, false}));
    // No group of the campaign chosen before can be chosen for this one.
    EXPECT_EQ(form.Group_ComboBox.items(), QStringList{QStringLiteral("그룹 선택")});
}

TEST_F(RetrievalForm, AFailedCampaignsAnswerKeepsTheComboOfThePreviousFetch) {
    form.FetchCampaigns();
    const QStringList before = form.Campaign_ComboBox.items();
    ASSERT_FALSE(before.isEmpty());
    // With campaigns answering 503, a second fetch logs "Invalid JSON format. [100]" and leaves
    // the combo as the first fetch filled it.
    answerStatus("/api/ncc/campaigns", 503);
    form.FetchCampaigns();
    EXPECT_EQ(form.Campaign_ComboBox.items(), before);
    EXPECT_TRUE(log_->texts(0).contains(QStringLiteral("Invalid JSON format. [100]")));
}

}  // namespace
}  // namespace velbrin::testing
