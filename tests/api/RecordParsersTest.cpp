/*
 * Checks the three record parsers and their JSON member readers against answers built from the
 * fixtures. ParseCampaigns replaces the shared CampaignDataArray and returns a bool, while
 * ParseAdgroups and ParseKeywords return vectors. Each bad answer is pinned either to a
 * RecordParseError with an exact message, or to exact lines on log channel 0 captured by
 * LogCapture. The parsers react to faults differently: an ad group stops at its first bad member,
 * a keyword logs every bad member, and a bad campaign fails the whole list. Dates go through
 * ParseIsoDateTime and are stored in UTC.
 */
#include "api/RecordParsers.h"
#include "tests/api/RecordFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>
#include <string>

using namespace velbrin;
using nlohmann::json;
using velbrin::testing::FullAdgroup;
using velbrin::testing::FullCampaign;
using velbrin::testing::FullKeyword;
using velbrin::testing::LogCapture;
using velbrin::testing::Without;

namespace {

// Serializes a json value into the QString the parsers take.
QString Answer(const json& value) {
    return QString::fromStdString(value.dump());
}
// Prints the instant in UTC with milliseconds, so tests compare instants whatever zone the value
// is stored in. An invalid time prints as "null".
QString Utc(const QDateTime& t) {
    return t.isValid() ? t.toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("null");
}

// ---- The failure table: one row per kind of bad answer and parser ----

enum class Parser { Campaigns, Adgroups, Keywords };

struct FailureCase {
    const char* name;
    Parser parser;
    std::string answer;
    const char* raises;  // message of the raised error, or nullptr
    QStringList log;     // channel 0, in order
};

// Not JSON: each parser its own way; "Error: " texts of the transport are not JSON either.
// JSON that is not an array, or an element that is not an object: all three raise.
// A campaign member missing or not converting: the whole list fails.
std::vector<FailureCase> FailureCases() {
    // 600 nested arrays. The parser refuses them before parsing, and ParseAdgroups logs its
    // not-JSON line and returns no groups.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // The second campaign lacks "status". The whole parse fails even though the first campaign is
    // complete.
    const std::string campaignMissing =
        json::array({FullCampaign(), Without(FullCampaign("c2"), "status")}).dump();
    json badCustomer = FullCampaign("c2");
    badCustomer["customerId"] = "12ab";
    json badLock = FullCampaign("c2");
    badLock["userLock"] = "maybe";
    json objectName = FullCampaign("c2");
    objectName["name"] = json::object();
    // For text that is not JSON: campaigns log "[100]" and return, ad groups log their own line
    // and return an empty list, and keywords raise after logging the raw text. A transport "Error:
    // " text or empty text takes the same path.
    return {
        {"CampaignsNotJson",
         Parser::Campaigns,
         "<html>502</html>",
         nullptr,
         {QStringLiteral("Invalid JSON format. [100]")}},
        {"CampaignsTransportError",
         Parser::Campaigns,
         "Error: Connection refused",
         nullptr,
         {QStringLiteral("Invalid JSON format. [100]")}},
        {"CampaignsEmptyText",
         Parser::Campaigns,
         "",
         nullptr,
         {QStringLiteral("Invalid JSON format. [100]")}},
        {"AdgroupsNotJson",
         Parser::Adgroups,
         "<html>502</html>",
         nullptr,
         {QStringLiteral("Invalid JSON format.* 200 ")}},
        {"AdgroupsTransportError",
         Parser::Adgroups,
         "Error: HTTP/1.1 401 Unauthorized",
         nullptr,
         {QStringLiteral("Invalid JSON format.* 200 ")}},
        {"KeywordsNotJson",
         Parser::Keywords,
         "{\"truncated\": [",
         "Invalid JSON format. [1]",
         {QStringLiteral("{\"truncated\": [")}},
        {"KeywordsTransportError",
         Parser::Keywords,
         "Error: Operation timed out",
         "Invalid JSON format. [1]",
         {QStringLiteral("Error: Operation timed out")}},
        {"CampaignsObject", Parser::Campaigns, "{\"code\": 1018}", "Invalid class typecast", {}},
        {"AdgroupsObject", Parser::Adgroups, "{\"code\": 1018}", "Invalid class typecast", {}},
        {"KeywordsObject", Parser::Keywords, "{\"code\": 1018}", "Invalid class typecast", {}},
        {"KeywordsString", Parser::Keywords, "\"ok\"", "Invalid class typecast", {}},
        {"CampaignsElementNotObject",
         Parser::Campaigns,
         "[" + FullCampaign().dump() + ", 7]",
         "Invalid class typecast",
         {}},
        {"AdgroupsElementNotObject",
         Parser::Adgroups,
         "[" + FullAdgroup().dump() + ", []]",
         "Invalid class typecast",
         {}},
        {"KeywordsElementNotObject",
         Parser::Keywords,
         "[" + FullKeyword().dump() + ", null]",
         "Invalid class typecast",
         {}},
        {"CampaignMemberMissing", Parser::Campaigns, campaignMissing, "Value 'status' not found", {}},
        {"CampaignCustomerIdNotNumber",
         Parser::Campaigns,
         json::array({FullCampaign(), badCustomer}).dump(),
         "'12ab' is not a valid integer value",
         {}},
        {"CampaignUserLockNotBoolean",
         Parser::Campaigns,
         json::array({badLock}).dump(),
         "'maybe' is not a valid boolean value",
         {}},
        {"CampaignNameAnObject",
         Parser::Campaigns,
         json::array({objectName}).dump(),
         "Value 'name' is an object, wanted a text, number or Boolean",
         {}},
        // Nesting that deep is refused before parsing (copying it would recurse as deep).
        {"AdgroupsTooDeep", Parser::Adgroups, deep, nullptr, {QStringLiteral("Invalid JSON format.* 200 ")}},
    };
}

class FailureTable : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTable, OutcomeAndLogLines) {
    const FailureCase& c = GetParam();
    const QString answer = QString::fromStdString(c.answer);
    // Seeds the list with one "previous" campaign, so the check at the end can show that a failed
    // campaign parse left it in place.
    CampaignDataArray.replace({TCampaignData{QStringLiteral("previous"), 1, QStringLiteral("이전 캠페인")}});
    LogCapture log;
    QString raised;
    // 99 marks a parse that returned no size. It is checked only for ad-group rows that raise
    // nothing.
    std::size_t count = 99;
    try {
        switch (c.parser) {
            case Parser::Campaigns:
                ParseCampaigns(answer);
                break;
            case Parser::Adgroups:
                count = ParseAdgroups(answer).size();
                break;
            case Parser::Keywords:
                count = ParseKeywords(answer).size();
                break;
        }
    } catch (const RecordParseError& e) {
        raised = e.message();
    }
    // A row with nullptr expects no error at all, not just any message.
    EXPECT_EQ(raised, c.raises ? QString::fromUtf8(c.raises) : QString());
    EXPECT_EQ(log.texts(0), c.log);
    // An ad-group parse that fails without raising must return an empty list.
    if (c.parser == Parser::Adgroups && !c.raises) {
        EXPECT_EQ(count, 0u);
    }
    // A failed campaign parse never touches the list.
    ASSERT_EQ(CampaignDataArray.size(), 1u);
    EXPECT_EQ(CampaignDataArray.at(0)->CampaignId, QStringLiteral("previous"));
}

// Each row's name becomes the test's suffix, so names must be unique and valid in test names.
INSTANTIATE_TEST_SUITE_P(Answers, FailureTable, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Empty lists ----

TEST(RecordParsers, EmptyArrayGivesEmptyLists) {
    // Spaces around "[ ]" are accepted. ParseCampaigns still returns true and empties the seeded
    // list, since it replaces the list rather than adding to it.
    LogCapture log;
    CampaignDataArray.replace({TCampaignData{QStringLiteral("previous")}});
    EXPECT_TRUE(ParseCampaigns(QStringLiteral(" [ ] ")));
    EXPECT_TRUE(CampaignDataArray.empty());
    EXPECT_TRUE(ParseAdgroups(QStringLiteral("[]")).empty());
    EXPECT_TRUE(ParseKeywords(QStringLiteral("[]")).empty());
    EXPECT_TRUE(log.texts(0).isEmpty());
}

// ---- Ad groups ----

TEST(ParseAdgroups, CompleteGroupFillsEveryField) {
    LogCapture log;
    const auto groups = ParseAdgroups(Answer(json::array({FullAdgroup("g1")})));
    ASSERT_EQ(groups.size(), 1u);
    const TAdgroupData& g = groups[0];
    EXPECT_TRUE(log.texts(0).isEmpty());
    // The campaign name is not a member of the answer, so the parser leaves it empty.
    EXPECT_EQ(g.CampaignName, QString());
    EXPECT_EQ(g.nccAdgroupId, QStringLiteral("g1"));
    EXPECT_EQ(g.customerId, 1234567);
    EXPECT_EQ(g.nccCampaignId, QStringLiteral("cmp-a001-01-000000000000001"));
    EXPECT_EQ(g.mobileChannelId, QStringLiteral("bsn-a001-00-000000000000002"));
    EXPECT_EQ(g.pcChannelId, QStringLiteral("bsn-a001-00-000000000000001"));
    EXPECT_EQ(g.bidAmt, 70);
    EXPECT_EQ(g.name, QStringLiteral("강남 맛집 그룹"));
    EXPECT_FALSE(g.userLock);
    EXPECT_TRUE(g.useDailyBudget);
    EXPECT_FALSE(g.useKeywordPlus);
    EXPECT_TRUE(g.useCloseVariant);
    EXPECT_EQ(g.keywordPlusWeight, 100);
    EXPECT_EQ(g.contentsNetworkBidAmt, 70);
    EXPECT_EQ(g.mobileNetworkBidWeight, 100);
    EXPECT_EQ(g.pcNetworkBidWeight, 90);
    EXPECT_EQ(g.dailyBudget, 50000);
    EXPECT_EQ(Utc(g.regTm), QStringLiteral("2023-05-01T09:00:00.000Z"));
    // "2024-01-02T12:30:00.000+09:00" minus nine hours gives 03:30Z.
    EXPECT_EQ(Utc(g.editTm), QStringLiteral("2024-01-02T03:30:00.000Z"));
    EXPECT_EQ(g.pcChannelKey, QStringLiteral("https://www.example.co.kr"));
    EXPECT_EQ(g.mobileChannelKey, QStringLiteral("https://m.example.co.kr"));
    EXPECT_EQ(g.status, QStringLiteral("ELIGIBLE"));
    EXPECT_EQ(g.statusReason, QStringLiteral("ELIGIBLE"));
    ASSERT_TRUE(g.adgroupAttrJson.has_value());
    EXPECT_EQ(*g.adgroupAttrJson, json({{"isTrackingUrl", false}}));
    EXPECT_EQ(g.adRollingType, QStringLiteral("ROUND_ROBIN"));
    EXPECT_EQ(g.adgroupType, QStringLiteral("WEB_SITE"));
    EXPECT_EQ(g.systemBiddingType, QStringLiteral("NONE"));
    EXPECT_EQ(g.contentsNetworkBidWeight, 100);
    ASSERT_EQ(g.targets.size(), 2u);
    EXPECT_EQ(g.targets[0].nccTargetId, QStringLiteral("tgt-1"));
    EXPECT_EQ(g.targets[0].ownerId, QStringLiteral("grp-1"));
    EXPECT_EQ(g.targets[0].targetTp, QStringLiteral("TIME_WEEKLY_TARGET"));
    EXPECT_EQ(g.targets[0].target, json({{"mon", {1, 2}}}));
    EXPECT_TRUE(g.targets[1].delFlag);
    EXPECT_EQ(g.targets[1].target, json(nullptr));  // a JSON null is still a copied value
    EXPECT_EQ(Utc(g.targets[1].editTm), QStringLiteral("2023-05-03T09:00:00.000Z"));
    EXPECT_EQ(g.targetSummary.pcMobile, QStringLiteral("all"));
    EXPECT_EQ(g.targetSummary.media, QStringLiteral("naver"));
}

// Fields read before bidAmt (ids and customerId) keep their values; every field after it stays at
// its default. The next group is parsed in full.
TEST(ParseAdgroups, MissingBidAmtEndsThatGroupOnly) {
    LogCapture log;
    const auto groups =
        ParseAdgroups(Answer(json::array({Without(FullAdgroup("g1"), "bidAmt"), FullAdgroup("g2")})));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(log.texts(0), QStringList{QStringLiteral("Error parsing bidAmt: Value 'bidAmt' not found")});
    const TAdgroupData& g = groups[0];
    EXPECT_EQ(g.nccAdgroupId, QStringLiteral("g1"));
    EXPECT_EQ(g.customerId, 1234567);
    EXPECT_EQ(g.nccCampaignId, QStringLiteral("cmp-a001-01-000000000000001"));
    EXPECT_EQ(g.mobileChannelId, QStringLiteral("bsn-a001-00-000000000000002"));
    EXPECT_EQ(g.pcChannelId, QStringLiteral("bsn-a001-00-000000000000001"));
    EXPECT_EQ(g.bidAmt, 0);
    EXPECT_EQ(g.name, QString());
    EXPECT_FALSE(g.useDailyBudget);
    EXPECT_FALSE(g.regTm.isValid());
    EXPECT_EQ(g.status, QString());
    EXPECT_FALSE(g.adgroupAttrJson.has_value());
    EXPECT_EQ(g.contentsNetworkBidWeight, 0);
    EXPECT_TRUE(g.targets.empty());  // the targets and summary steps are skipped too
    EXPECT_EQ(g.targetSummary.pcMobile, QString());
    EXPECT_EQ(groups[1].nccAdgroupId, QStringLiteral("g2"));
    EXPECT_EQ(groups[1].bidAmt, 70);
    EXPECT_EQ(groups[1].targets.size(), 2u);
    EXPECT_EQ(groups[1].targetSummary.media, QStringLiteral("naver"));
}

struct MemberFault {
    const char* name;
    const char* key;
    json value;  // replaces the member; a discarded value removes it
    QString log;
};

class AdgroupMemberFaults : public ::testing::TestWithParam<MemberFault> {};

// The id is empty only when nccAdgroupId itself is the first fault. Targets stay empty in every
// row, including a missing sharedBudgetLock, which shows the targets step comes after all members.
TEST_P(AdgroupMemberFaults, FirstBadMemberIsLoggedAndLaterFieldsStayEmpty) {
    const MemberFault& f = GetParam();
    json group = FullAdgroup("g1");
    if (f.value.is_discarded())
        group.erase(f.key);
    else
        group[f.key] = f.value;
    LogCapture log;
    const auto groups = ParseAdgroups(Answer(json::array({group})));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(log.texts(0), QStringList{f.log});
    EXPECT_EQ(groups[0].nccAdgroupId,
              f.key == std::string("nccAdgroupId") ? QString() : QStringLiteral("g1"));
    EXPECT_EQ(groups[0].sharedBudgetLock, false);
    EXPECT_TRUE(groups[0].targets.empty());
}

// A discarded json value is not valid JSON, so it serves as the marker telling the test to erase
// the member.
const json kRemove = json(json::value_t::discarded);

// The rows cover a number sent as text, 2147483648 (one past the largest 32-bit int), a fraction,
// "false" as text (refused here though campaigns accept it), a text "{}" that is a string rather
// than an object, and missing first and last members.
INSTANTIATE_TEST_SUITE_P(
    Members, AdgroupMemberFaults,
    ::testing::Values(
        MemberFault{
            "BidAmtAsString", "bidAmt", "70",
            QStringLiteral("Error parsing bidAmt: Value 'bidAmt' is a string, wanted a 32-bit integer")},
        MemberFault{
            "BidAmtTooLarge", "bidAmt", 2147483648LL,
            QStringLiteral("Error parsing bidAmt: Value 'bidAmt' (2147483648) is not a 32-bit integer")},
        MemberFault{"BidAmtFraction", "bidAmt", 70.5,
                    QStringLiteral("Error parsing bidAmt: Value 'bidAmt' (70.5) is not a 32-bit integer")},
        MemberFault{"UserLockAsText", "userLock", "false",
                    QStringLiteral("Error parsing userLock: Value 'userLock' is a string, wanted a Boolean")},
        MemberFault{"NameAnArray", "name", json::array(),
                    QStringLiteral("Error parsing name: Value 'name' is an array, wanted text")},
        MemberFault{"FirstMemberMissing", "nccAdgroupId", kRemove,
                    QStringLiteral("Error parsing nccAdgroupId: Value 'nccAdgroupId' not found")},
        MemberFault{"BadRegTm", "regTm", "yesterday",
                    QStringLiteral("Error parsing regTm: 'yesterday' is not a valid ISO 8601 date and time")},
        MemberFault{
            "AttrJsonNotObject", "adgroupAttrJson", "{}",
            QStringLiteral(
                "Error parsing adgroupAttrJson: Value 'adgroupAttrJson' is a string, wanted an object")},
        MemberFault{"LastMemberMissing", "sharedBudgetLock", kRemove,
                    QStringLiteral("Error parsing sharedBudgetLock: Value 'sharedBudgetLock' not found")}),
    [](const auto& info) { return std::string(info.param.name); });

// A target missing ownerId keeps the nccTargetId read before it, and its later fields stay
// default. The next target and the summary are still read, and the second group is parsed on its
// own.
TEST(ParseAdgroups, BadFirstTargetKeepsItsIdAndTheNextGroupComesFromTheAnswer) {
    json first = FullAdgroup("g1");
    first["targets"][0].erase("ownerId");
    json second = FullAdgroup("g2");
    // The second group gets a copy of the fixture's second target, renamed "tgt-9".
    second["targets"] = json::array({FullAdgroup()["targets"][1]});
    second["targets"][0]["nccTargetId"] = "tgt-9";
    LogCapture log;
    const auto groups = ParseAdgroups(Answer(json::array({first, second})));
    EXPECT_EQ(log.texts(0),
              QStringList{QStringLiteral("Error parsing ownerId for target: Value 'ownerId' not found")});
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0].targets.size(), 2u);
    const TTargetDetail& bad = groups[0].targets[0];
    EXPECT_EQ(bad.nccTargetId, QStringLiteral("tgt-1"));
    EXPECT_EQ(bad.ownerId, QString());
    EXPECT_EQ(bad.targetTp, QString());
    EXPECT_FALSE(bad.target.has_value());
    EXPECT_FALSE(bad.regTm.isValid());
    const TTargetDetail& good = groups[0].targets[1];
    EXPECT_EQ(good.nccTargetId, QStringLiteral("tgt-2"));
    EXPECT_EQ(good.ownerId, QStringLiteral("grp-1"));
    EXPECT_EQ(good.targetTp, QStringLiteral("PC_MOBILE_TARGET"));
    EXPECT_TRUE(good.delFlag);
    EXPECT_EQ(groups[0].targetSummary.media, QStringLiteral("naver"));
    EXPECT_EQ(groups[1].nccAdgroupId, QStringLiteral("g2"));
    ASSERT_EQ(groups[1].targets.size(), 1u);
    EXPECT_EQ(groups[1].targets[0].nccTargetId, QStringLiteral("tgt-9"));
}

// A non-object entry ends only the targets step. The list still has one slot per array entry: the
// first slot is filled and the later ones stay default, and targetSummary is still read.
TEST(ParseAdgroups, TargetEntryNotAnObjectEndsTheTargetsStepOnly) {
    json group = FullAdgroup("g1");
    group["targets"] = json::array({group["targets"][0], "oops", group["targets"][1]});
    LogCapture log;
    const auto groups = ParseAdgroups(Answer(json::array({group})));
    EXPECT_EQ(log.texts(0), QStringList{QStringLiteral("Error parsing targets: Invalid class typecast")});
    ASSERT_EQ(groups[0].targets.size(), 3u);
    EXPECT_EQ(groups[0].targets[0].nccTargetId, QStringLiteral("tgt-1"));
    EXPECT_EQ(groups[0].targets[2].nccTargetId, QString());  // not reached
    EXPECT_EQ(groups[0].targetSummary.pcMobile, QStringLiteral("all"));
}

TEST(ParseAdgroups, OptionalAndNullMembers) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        QStringList log;
        std::function<void(const TAdgroupData&)> check;
    };
    // Absent or null targets, a null summary, a null adgroupAttrJson and a null statusReason give
    // empty values with no log line. An absent summary, or one without media, logs one line. A
    // target missing "target" logs, keeps the fields read before it (targetTp) and leaves later
    // ones (delFlag) at their defaults.
    const std::vector<Case> cases = {
        {"targets absent",
         [](json& g) { g.erase("targets"); },
         {},
         [](const TAdgroupData& g) {
             EXPECT_TRUE(g.targets.empty());
             EXPECT_EQ(g.targetSummary.media, QStringLiteral("naver"));
         }},
        {"targets null",
         [](json& g) { g["targets"] = nullptr; },
         {},
         [](const TAdgroupData& g) { EXPECT_TRUE(g.targets.empty()); }},
        {"summary null",
         [](json& g) { g["targetSummary"] = nullptr; },
         {},
         [](const TAdgroupData& g) {
             EXPECT_EQ(g.targetSummary.pcMobile, QString());
             EXPECT_EQ(g.targets.size(), 2u);
         }},
        {"summary absent",
         [](json& g) { g.erase("targetSummary"); },
         {QStringLiteral("Error parsing targetSummary: Value 'targetSummary' not found")},
         [](const TAdgroupData& g) { EXPECT_EQ(g.targets.size(), 2u); }},
        {"summary without media",
         [](json& g) { g["targetSummary"].erase("media"); },
         {QStringLiteral("Error parsing targetSummary: Value 'media' not found")},
         [](const TAdgroupData& g) { EXPECT_EQ(g.targetSummary.pcMobile, QStringLiteral("all")); }},
        {"attr null",
         [](json& g) { g["adgroupAttrJson"] = nullptr; },
         {},
         [](const TAdgroupData& g) {
             EXPECT_FALSE(g.adgroupAttrJson.has_value());
             EXPECT_TRUE(g.targets.size() == 2u);
         }},
        {"status null",
         [](json& g) { g["statusReason"] = nullptr; },
         {},
         [](const TAdgroupData& g) {
             EXPECT_EQ(g.statusReason, QString());
             EXPECT_EQ(g.adgroupType, QStringLiteral("WEB_SITE"));
         }},
        {"target value missing",
         [](json& g) { g["targets"][1].erase("target"); },
         {QStringLiteral("Error parsing target for target: Value 'target' not found")},
         [](const TAdgroupData& g) {
             EXPECT_EQ(g.targets[1].targetTp, QStringLiteral("PC_MOBILE_TARGET"));
             EXPECT_FALSE(g.targets[1].delFlag);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json group = FullAdgroup("g1");
        c.change(group);
        LogCapture log;
        const auto groups = ParseAdgroups(Answer(json::array({group})));
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(log.texts(0), c.log);
        c.check(groups[0]);
    }
}

// ---- Keywords ----

TEST(ParseKeywords, CompleteKeywordFillsEveryField) {
    LogCapture log;
    // The second argument sets the keyword text, so the check below sees the value passed, not the
    // fixture's default.
    const auto keywords = ParseKeywords(Answer(json::array({FullKeyword("k1", "홍대 카페")})));
    ASSERT_EQ(keywords.size(), 1u);
    const TKeywordRecord& k = keywords[0];
    EXPECT_TRUE(log.texts(0).isEmpty());
    EXPECT_EQ(k.nccKeywordId, QStringLiteral("k1"));
    EXPECT_EQ(k.keyword, QStringLiteral("홍대 카페"));
    // Keyword customerId stays text, unlike the integer in groups and campaigns.
    EXPECT_EQ(k.customerId, QStringLiteral("1234567"));
    EXPECT_EQ(k.nccAdgroupId, QStringLiteral("grp-a001-01-000000000000001"));
    EXPECT_EQ(k.nccCampaignId, QStringLiteral("cmp-a001-01-000000000000001"));
    EXPECT_FALSE(k.userLock);
    EXPECT_EQ(k.inspectStatus, QStringLiteral("APPROVED"));
    EXPECT_EQ(k.bidAmt, 350);
    EXPECT_FALSE(k.useGroupBidAmt);
    EXPECT_FALSE(k.delFlag);
    EXPECT_EQ(Utc(k.regTm), QStringLiteral("2023-05-01T09:00:00.000Z"));
    // The keyword's editTm "21:30:00.000+09:00" is 12:30 in UTC.
    EXPECT_EQ(Utc(k.editTm), QStringLiteral("2024-01-02T12:30:00.000Z"));
    EXPECT_EQ(k.status, QStringLiteral("ELIGIBLE"));
    EXPECT_EQ(k.statusReason, QStringLiteral("ELIGIBLE"));
    EXPECT_EQ(k.nccQi.qiGrade, 4);
}

TEST(ParseKeywords, MissingInspectStatusLeavesOnlyThatField) {
    // Unlike an ad group, a keyword with a missing member empties only that field. Later fields
    // are still filled, and the second keyword is untouched.
    LogCapture log;
    const auto keywords =
        ParseKeywords(Answer(json::array({Without(FullKeyword("k1"), "inspectStatus"), FullKeyword("k2")})));
    EXPECT_EQ(log.texts(0),
              QStringList{QStringLiteral("Error parsing inspectStatus: Value 'inspectStatus' not found")});
    ASSERT_EQ(keywords.size(), 2u);
    EXPECT_EQ(keywords[0].inspectStatus, QString());
    EXPECT_EQ(keywords[0].bidAmt, 350);
    EXPECT_EQ(keywords[0].status, QStringLiteral("ELIGIBLE"));
    EXPECT_EQ(keywords[0].statusReason, QStringLiteral("ELIGIBLE"));
    EXPECT_EQ(keywords[0].nccQi.qiGrade, 4);
    EXPECT_TRUE(keywords[0].editTm.isValid());
    EXPECT_EQ(keywords[1].inspectStatus, QStringLiteral("APPROVED"));
}

TEST(ParseKeywords, EveryBadMemberIsLoggedInOrder) {
    // Three bad members give three log lines in member order. Each bad field keeps its default (0
    // or false), and the members between them, such as status, are still read.
    json k = FullKeyword("k1");
    k["bidAmt"] = "350";
    k["delFlag"] = nullptr;
    k["nccQi"] = json::object();
    LogCapture log;
    const auto keywords = ParseKeywords(Answer(json::array({k})));
    EXPECT_EQ(log.texts(0),
              (QStringList{
                  QStringLiteral("Error parsing bidAmt: Value 'bidAmt' is a string, wanted a 32-bit integer"),
                  QStringLiteral("Error parsing delFlag: Value 'delFlag' is null, wanted a Boolean"),
                  QStringLiteral("Error parsing nccQi: Value 'qiGrade' not found")}));
    EXPECT_EQ(keywords[0].bidAmt, 0);
    EXPECT_EQ(keywords[0].status, QStringLiteral("ELIGIBLE"));
    EXPECT_EQ(keywords[0].nccQi.qiGrade, 0);
}

TEST(ParseKeywords, CustomerIdNumberBecomesItsDecimalText) {
    // A numeric customerId becomes its decimal text without any log line.
    json k = FullKeyword("k1");
    k["customerId"] = 1234567;
    LogCapture log;
    EXPECT_EQ(ParseKeywords(Answer(json::array({k})))[0].customerId, QStringLiteral("1234567"));
    EXPECT_TRUE(log.texts(0).isEmpty());
}

TEST(ParseKeywords, NccQiNullOrNotObject) {
    // A null nccQi is skipped without a log line, while the text "4" logs one. Both keywords keep
    // qiGrade 0.
    json nullQi = FullKeyword("k1");
    nullQi["nccQi"] = nullptr;
    json textQi = FullKeyword("k2");
    textQi["nccQi"] = "4";
    LogCapture log;
    const auto keywords = ParseKeywords(Answer(json::array({nullQi, textQi})));
    EXPECT_EQ(
        log.texts(0),
        QStringList{QStringLiteral("Error parsing nccQi: Value 'nccQi' is a string, wanted an object")});
    EXPECT_EQ(keywords[0].nccQi.qiGrade, 0);
    EXPECT_EQ(keywords[1].nccQi.qiGrade, 0);
}

TEST(ParseKeywords, RegTmZonesAreStoredAsUtc) {
    // Text with no zone counts as UTC. "05:00+09:00" on 2024-03-01 falls back to 2024-02-29 (a
    // leap year) in UTC.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2024-03-01T12:00:00.000+09:00", "2024-03-01T03:00:00.000Z"},
        {"2024-03-01T12:00:00.000Z", "2024-03-01T12:00:00.000Z"},
        {"2024-03-01T12:00:00", "2024-03-01T12:00:00.000Z"},
        {"2024-03-01T05:00:00+09:00", "2024-02-29T20:00:00.000Z"},
    };
    json answer = json::array();
    for (const auto& [text, utc] : cases) {
        // The regTm text also serves as the keyword id, which keeps each element distinct.
        json k = FullKeyword(text);
        k["regTm"] = text;
        answer.push_back(k);
    }
    const auto keywords = ParseKeywords(Answer(answer));
    ASSERT_EQ(keywords.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(Utc(keywords[i].regTm), QString::fromUtf8(cases[i].second)) << cases[i].first;
        // The stored value must be in UTC, not just name the same instant.
        EXPECT_EQ(keywords[i].regTm.timeSpec(), Qt::UTC);
    }
}

// ---- Campaigns ----

TEST(ParseCampaigns, ReplacesTheListInAnswerOrder) {
    // The text customerId "7654321" must become the integer 7654321. The list is replaced as a
    // whole and keeps the answer's order.
    json second = FullCampaign("c2");
    second["customerId"] = "7654321";
    second["userLock"] = true;
    second["statusReason"] = "CAMPAIGN_PAUSED";
    CampaignDataArray.replace({TCampaignData{QStringLiteral("previous")}});
    LogCapture log;
    EXPECT_TRUE(ParseCampaigns(Answer(json::array({FullCampaign("c1"), second}))));
    const auto list = CampaignDataArray.snapshot();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].CampaignId, QStringLiteral("c1"));
    EXPECT_EQ((*list)[0].CustomerId, 1234567);
    EXPECT_EQ((*list)[0].Name, QStringLiteral("파워링크 캠페인"));
    EXPECT_FALSE((*list)[0].UserLock);
    EXPECT_EQ((*list)[0].CampaignTp, QStringLiteral("WEB_SITE"));
    EXPECT_EQ((*list)[0].Status, QStringLiteral("ELIGIBLE"));
    EXPECT_EQ((*list)[1].CustomerId, 7654321);
    EXPECT_TRUE((*list)[1].UserLock);
    EXPECT_EQ((*list)[1].StatusReason, QStringLiteral("CAMPAIGN_PAUSED"));
    EXPECT_TRUE(log.texts(0).isEmpty());
}

TEST(ParseCampaigns, UserLockForms) {
    // userLock accepts Booleans, the texts "true" and "false" in any case, "0" and "1", and
    // numbers, where any nonzero value, such as 2, counts as true.
    const std::vector<std::pair<json, bool>> cases = {{true, true},     {false, false}, {"TRUE", true},
                                                      {"False", false}, {"0", false},   {"1", true},
                                                      {0, false},       {2, true}};
    for (const auto& [value, expected] : cases) {
        json c = FullCampaign();
        c["userLock"] = value;
        ASSERT_TRUE(ParseCampaigns(Answer(json::array({c})))) << value.dump();
        EXPECT_EQ(CampaignDataArray.at(0)->UserLock, expected) << value.dump();
    }
}

// ---- Member getters and dates ----

TEST(JsonMembers, TextIntBoolAndMessages) {
    // "big" is 3000000000, more than 32 bits: MemberText gives its digits but MemberInt raises.
    // -2147483648 is the smallest 32-bit int and is accepted. 7.0 reads as 7, while 70.5 is
    // refused elsewhere.
    const json o = json::parse(R"({"s": "가나", "n": 42, "big": 3000000000, "neg": -2147483648, "f": 7.0,
                                   "b": true, "z": null, "o": {"x": 1}, "a": [1]})");
    EXPECT_EQ(MemberText(o, "s"), QStringLiteral("가나"));
    EXPECT_EQ(MemberText(o, "n"), QStringLiteral("42"));
    EXPECT_EQ(MemberText(o, "big"), QStringLiteral("3000000000"));
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    EXPECT_EQ(MemberInt(o, "neg"), -2147483647 - 1);
    EXPECT_EQ(MemberInt(o, "f"), 7);
    EXPECT_TRUE(MemberBool(o, "b"));
    // A null member gives nullptr rather than an error. MemberOptionalArray also gives nullptr for
    // an absent member or an object, without raising.
    EXPECT_EQ(MemberObject(o, "z"), nullptr);
    ASSERT_NE(MemberObject(o, "o"), nullptr);
    EXPECT_EQ(MemberOptionalArray(o, "o"), nullptr);
    EXPECT_EQ(MemberOptionalArray(o, "missing"), nullptr);
    ASSERT_NE(MemberOptionalArray(o, "a"), nullptr);
    // Returns the RecordParseError message, or "no error" when the read raised nothing.
    const auto message = [&](auto read) {
        try {
            read();
        } catch (const RecordParseError& e) {
            return e.message();
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(message([&] { MemberText(o, "bidAmt"); }), QStringLiteral("Value 'bidAmt' not found"));
    EXPECT_EQ(message([&] { MemberInt(o, "big"); }),
              QStringLiteral("Value 'big' (3000000000) is not a 32-bit integer"));
    EXPECT_EQ(message([&] { MemberInt(o, "b"); }),
              QStringLiteral("Value 'b' is a Boolean, wanted a 32-bit integer"));
    EXPECT_EQ(message([&] { MemberBool(o, "n"); }),
              QStringLiteral("Value 'n' is an integer number, wanted a Boolean"));
    EXPECT_EQ(message([&] { MemberObject(o, "a"); }),
              QStringLiteral("Value 'a' is an array, wanted an object"));
    EXPECT_EQ(message([&] { MemberText(o, "o"); }), QStringLiteral("Value 'o' is an object, wanted text"));
}

TEST(ParseIsoDateTime, Forms) {
    // Offsets are accepted with or without a colon, or as hours only. A time with no zone counts
    // as UTC. Fractions may use '.' or ',' and are cut to milliseconds (.1239999 gives .123). The
    // basic form without separators is accepted, a date alone means midnight, an hour alone is
    // allowed, and 24:00:00 and 23:59:60 both roll over to the next day's midnight.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"2024-03-01T12:00:00+09:00", "2024-03-01T03:00:00.000Z"},
        {"2024-03-01T12:00:00-05:30", "2024-03-01T17:30:00.000Z"},
        {"2024-03-01T12:00:00+0900", "2024-03-01T03:00:00.000Z"},
        {"2024-03-01T12:00:00+09", "2024-03-01T03:00:00.000Z"},
        {"2024-03-01T12:00:00Z", "2024-03-01T12:00:00.000Z"},
        {"2024-03-01T12:00:00", "2024-03-01T12:00:00.000Z"},
        {"2024-03-01T12:00:00.123Z", "2024-03-01T12:00:00.123Z"},
        {"2024-03-01T12:00:00.5", "2024-03-01T12:00:00.500Z"},
        {"2024-03-01T12:00:00,25+00:00", "2024-03-01T12:00:00.250Z"},
        {"2024-03-01T12:00:00.1239999Z", "2024-03-01T12:00:00.123Z"},
        {"2024-03-01T12:34Z", "2024-03-01T12:34:00.000Z"},
        {"20240301T123456Z", "2024-03-01T12:34:56.000Z"},
        {"2024-03-01", "2024-03-01T00:00:00.000Z"},
        {"2024-03-01T12", "2024-03-01T12:00:00.000Z"},
        {"2024-12-31T24:00:00Z", "2025-01-01T00:00:00.000Z"},
        {"2024-03-01T23:59:60Z", "2024-03-02T00:00:00.000Z"},
        {"2024-01-01T01:00:00+09:00", "2023-12-31T16:00:00.000Z"},
    };
    for (const auto& [text, utc] : cases) {
        const QDateTime t = ParseIsoDateTime(QString::fromUtf8(text));
        EXPECT_EQ(Utc(t), QString::fromUtf8(utc)) << text;
        EXPECT_EQ(t.timeSpec(), Qt::UTC) << text;
    }
    // Refused forms: empty text, non-dates, month 13, 30 February, hour 25, 24:30, minute 61,
    // trailing text, a +24:00 offset, a one-digit hour, a two-digit year and a bare '.'.
    for (const char* bad :
         {"", "Error: timeout", "2024-13-01T00:00:00Z", "2024-02-30", "2024-03-01T25:00:00Z",
          "2024-03-01T24:30:00Z", "2024-03-01T12:61:00Z", "2024-03-01T12:00:00+09:00x",
          "2024-03-01T12:00:00+24:00", "2024-03-01T1", "24-03-01", "2024-03-01T12:00:00."}) {
        // Each must raise RecordParseError, not return an invalid QDateTime.
        EXPECT_THROW(ParseIsoDateTime(QString::fromUtf8(bad)), RecordParseError) << bad;
    }
}

}  // namespace
