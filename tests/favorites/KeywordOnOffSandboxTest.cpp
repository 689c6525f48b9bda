// Keyword on/off against the sandbox: the request bodies member by member, the result rule, the rows
// that cannot be sent, the retries, and the one snapshot of the table.
#include "favorites/KeywordOnOff.h"

#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "tests/sandbox/LockBodyText.h"
#include "tests/support/SandboxFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velbrin {
namespace {

using testing::Q;

class KeywordOnOffTest : public testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        signInWithIssuedTokens();
        for (const auto& k : server_->keywords(group("의류 메인").id))
            if (!k.userLock) keywords.push_back(k);
        ASSERT_GE(keywords.size(), 3u);
        server_->clearRequests();
    }
    int AddRow(const sandbox::KeywordInfo& k) { return table.addRow(Row(k)); }
    static QStringList Row(const sandbox::KeywordInfo& k) {
        QStringList cells(KeywordGrid::ColumnCount);
        cells[KeywordGrid::KeywordId] = Q(k.id);
        cells[KeywordGrid::Keyword] = Q(k.keyword);
        cells[KeywordGrid::AdgroupId] = Q(k.groupId);
        cells[KeywordGrid::CampaignId] = Q(k.campaignId);
        cells[KeywordGrid::BidAmt] = QString::number(k.bidAmt);
        return cells;
    }
    testing::LockText Expected(const sandbox::KeywordInfo& k, bool lock) const {
        return {k.id, k.keyword, "1234567", k.groupId, k.campaignId, std::to_string(k.bidAmt), lock};
    }
    std::vector<sandbox::RecordedRequest> Puts() const {
        std::vector<sandbox::RecordedRequest> out;
        for (const auto& r : requests())
            if (r.method == "PUT") out.push_back(r);
        return out;
    }
    static QString Line(const sandbox::KeywordInfo& k, const char* onOff, const char* outcome) {
        return QStringLiteral("키워드[%1] -- [%2] %3 [%4]")
            .arg(Q(k.keyword), QLatin1String(onOff), Q(outcome), Q(k.id));
    }
    KeywordGrid table;
    std::vector<sandbox::KeywordInfo> keywords;
};

// The body as sent, compared member by member (with the member's name on a difference), then as a whole.
void ExpectSameBody(const std::string& sent, const std::string& expected) {
    using Json = nlohmann::ordered_json;
    const Json got = Json::parse(sent, nullptr, false);
    const Json want = Json::parse(expected);
    ASSERT_TRUE(got.is_object()) << sent;
    auto g = got.begin();
    for (auto w = want.begin(); w != want.end(); ++w, ++g) {
        ASSERT_NE(g, got.end()) << "missing from " << w.key() << " on";
        EXPECT_EQ(g.key(), w.key());
        EXPECT_EQ(g.value().dump(), w.value().dump()) << "member " << w.key();
    }
    EXPECT_EQ(g, got.end()) << "members beyond the expected ones";
    EXPECT_EQ(sent, expected);  // compact: no white space between tokens
}

TEST_F(KeywordOnOffTest, OffAndOnBodiesAreTheHandWrittenOnes) {
    // A keyword text with a quote and a backslash travels escaped.
    sandbox::KeywordInfo quoted = keywords[1];
    quoted.keyword = "니트 \"가디건\" \\세일";
    AddRow(keywords[0]);
    AddRow(quoted);
    testing::LockText quotedText = Expected(quoted, true);
    quotedText.keyword = R"(니트 \"가디건\" \\세일)";

    ASSERT_TRUE(GridKeyOnOff(table, QStringLiteral("OFF"), LogChannel::KeywordSwitch));
    auto puts = Puts();
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[0].path, "/api/ncc/keywords/" + keywords[0].id);
    EXPECT_EQ(puts[0].query, "fields=userLock");
    EXPECT_EQ(puts[0].header("Authorization").value_or(""),
              SessionCredentials::instance().authorization().toStdString());
    ExpectSameBody(puts[0].body, testing::HandWrittenLockBody(Expected(keywords[0], true)));
    ExpectSameBody(puts[1].body, testing::HandWrittenLockBody(quotedText));
    EXPECT_TRUE(server_->keyword(keywords[0].id)->userLock);
    EXPECT_TRUE(server_->keyword(keywords[1].id)->userLock);
    EXPECT_EQ(log_->texts(4).filter(QStringLiteral(" 성공 [")).size(), 2);

    server_->clearRequests();
    quotedText.lock = false;
    ASSERT_TRUE(GridKeyOnOff(table, QStringLiteral("ON"), LogChannel::KeywordSwitch));
    puts = Puts();
    ASSERT_EQ(puts.size(), 2u);
    ExpectSameBody(puts[0].body, testing::HandWrittenLockBody(Expected(keywords[0], false)));
    ExpectSameBody(puts[1].body, testing::HandWrittenLockBody(quotedText));
    EXPECT_FALSE(server_->keyword(keywords[0].id)->userLock);
    EXPECT_EQ(log_->texts(4).last(), QStringLiteral("키워드 [ON] 전체 2개 중 실패 0개"));
}

TEST_F(KeywordOnOffTest, TheIdIsEncodedInThePath) {
    sandbox::KeywordInfo odd = keywords[0];
    odd.id = "nkw-a/b?c#d e";
    AddRow(odd);
    EXPECT_FALSE(GridKeyOnOff(table, QStringLiteral("OFF"), LogChannel::KeywordSwitch));
    const auto puts = Puts();
    ASSERT_EQ(puts.size(), 4u);  // an unknown keyword: 404 four times, never another keyword's address
    EXPECT_EQ(puts[0].path, "/api/ncc/keywords/nkw-a%2Fb%3Fc%23d%20e");
    EXPECT_EQ(puts[0].query, "fields=userLock");
}

// Only when every row was switched is the result a success; a failed row costs four attempts.
TEST_F(KeywordOnOffTest, ResultRuleOverTheRows) {
    struct Case {
        const char* what;
        std::vector<bool> known;  // per row: a keyword of the account (true) or an unknown id
        bool result;
        int requests;
    };
    const Case cases[] = {
        {"empty table", {}, false, 0},
        {"all rows switched", {true, true, true}, true, 3},
        {"the last of three fails", {true, true, false}, false, 2 + 4},
        {"the first fails, the last is switched", {false, true, true}, false, 4 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        table.clear();
        log_->clear();
        server_->clearRequests();
        int failed = 0;
        for (std::size_t i = 0; i < c.known.size(); ++i) {
            sandbox::KeywordInfo k = keywords[i];
            if (!c.known[i]) {
                k.id = "nkw-gone-" + std::to_string(i);
                ++failed;
            }
            AddRow(k);
        }
        EXPECT_EQ(GridKeyOnOff(table, QStringLiteral("OFF"), LogChannel::KeywordSwitch), c.result);
        EXPECT_EQ(static_cast<int>(Puts().size()), c.requests);
        EXPECT_EQ(log_->texts(4).filter(QStringLiteral(" 실패 [nkw-gone")).size(), failed * 4);
        EXPECT_EQ(log_->texts(4).last(),
                  QStringLiteral("키워드 [OFF] 전체 %1개 중 실패 %2개").arg(c.known.size()).arg(failed));
    }
}

// An answer counts only when it is this keyword's object with the lock state sent.
TEST_F(KeywordOnOffTest, AnAnswerMustEchoTheKeywordAndItsLock) {
    AddRow(keywords[0]);
    const std::string k0 = keywords[0].id;
    const std::string cases[] = {
        // the three member names, but another keyword
        R"({"nccKeywordId":"nkw-other","keyword":"x","customerId":1234567,"userLock":true})",
        // this keyword, but still on
        R"({"nccKeywordId":")" + k0 + R"(","keyword":"x","customerId":1234567,"userLock":false})",
        // the names inside a text that is no object
        R"("nccKeywordId keyword customerId userLock")",
    };
    for (const std::string& answer : cases) {
        SCOPED_TRACE(answer);
        server_->clearRequests();
        log_->clear();
        answerWithBody(answer, "/api/ncc/keywords/");
        EXPECT_FALSE(GridKeyOnOff(table, QStringLiteral("OFF"), LogChannel::KeywordSwitch));
        EXPECT_EQ(Puts().size(), 4u);
        EXPECT_EQ(log_->count(4, Line(keywords[0], "OFF", "실패")), 4);
    }
    // A first attempt that fails is retried at once; the second one's answer counts.
    server_->clearFaults();
    server_->clearRequests();
    log_->clear();
    sandbox::Faults once;
    once.pathPrefix = "/api/ncc/keywords/";
    once.count = 1;
    once.status = 500;
    server_->setFaults(once);
    EXPECT_TRUE(GridKeyOnOff(table, QStringLiteral("OFF"), LogChannel::KeywordSwitch));
    EXPECT_EQ(Puts().size(), 2u);
    EXPECT_EQ(log_->texts(4).filter(QStringLiteral("키워드[")),
              (QStringList{Line(keywords[0], "OFF", "실패"), Line(keywords[0], "OFF", "성공")}));
}

// Cells that would change the JSON if sent unquoted: the row is logged as failed and nothing is sent.
TEST_F(KeywordOnOffTest, RowsThatAreNoNumbersAreNotSent) {
    const QString bids[] = {QString(), QStringLiteral("12a"), QStringLiteral("1,000"),
                            QStringLiteral("70,\"x\":1"), QStringLiteral("-70")};
    for (const QString& bid : bids) {
        QStringList cells = Row(keywords[0]);
        cells[KeywordGrid::BidAmt] = bid;
        table.addRow(cells);
    }
    AddRow(keywords[1]);
    EXPECT_FALSE(GridKeyOnOff(table, QStringLiteral("OFF"), LogChannel::KeywordSwitch));
    const auto puts = Puts();
    ASSERT_EQ(puts.size(), 1u);  // only the good row
    EXPECT_EQ(puts[0].path, "/api/ncc/keywords/" + keywords[1].id);
    EXPECT_FALSE(server_->keyword(keywords[0].id)->userLock);
    EXPECT_EQ(log_->texts(4).filter(QStringLiteral("보내지 않음: BidAmt 숫자 아님")).size(), 5);
    EXPECT_EQ(log_->texts(4).last(), QStringLiteral("키워드 [OFF] 전체 6개 중 실패 5개"));

    // The session's customer number likewise.
    table.clear();
    AddRow(keywords[2]);
    server_->clearRequests();
    SessionCredentials::instance().setCustomerId(QStringLiteral("1234567,\"x\":1"));
    EXPECT_FALSE(GridKeyOnOff(table, QStringLiteral("OFF"), LogChannel::KeywordSwitch));
    EXPECT_TRUE(Puts().empty());
    EXPECT_TRUE(log_->contains(QStringLiteral("보내지 않음: customerId 숫자 아님")));
}

// The rows are read once: a rebuild of the table while the switch works changes nothing it sends.
TEST_F(KeywordOnOffTest, WorksFromOneSnapshotOfTheRows) {
    for (int i = 0; i < 3; ++i) AddRow(keywords[static_cast<std::size_t>(i)]);
    log_->onLine = [this](int, const QString& text) {
        if (text == Line(keywords[0], "OFF", "성공")) {  // a loop rebuilds the table meanwhile
            const auto held = table.hold();
            table.clear();
            table.addRow(Row(keywords[2]));
        }
    };
    EXPECT_TRUE(GridKeyOnOff(table, QStringLiteral("OFF"), LogChannel::KeywordSwitch));
    log_->onLine = nullptr;
    const auto puts = Puts();
    ASSERT_EQ(puts.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(puts[i].path, "/api/ncc/keywords/" + keywords[i].id);
}

TEST_F(KeywordOnOffTest, DebugModeLogsTheBodyAndEveryAddressIsLogged) {
    AddRow(keywords[0]);
    DebugMode = true;
    EXPECT_TRUE(GridKeyOnOff(table, QStringLiteral("OFF"), LogChannel::KeywordSwitch));
    const QStringList lines = log_->texts(4);
    EXPECT_TRUE(lines.contains(Q(testing::HandWrittenLockBody(Expected(keywords[0], true)))));
    EXPECT_TRUE(lines.contains(base() + QStringLiteral("/api/ncc/keywords/") + Q(keywords[0].id) +
                               QStringLiteral("?fields=userLock")));
}

}  // namespace
}  // namespace velbrin
