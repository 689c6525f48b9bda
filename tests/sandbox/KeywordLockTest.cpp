// The keyword lock request: checked member by member for the caller's keyword, and the preview after it.
#include "tests/sandbox/LockBodyText.h"
#include "tests/sandbox/SandboxFixture.h"

namespace velbrin::sandbox {
namespace {

using nlohmann::ordered_json;
using testing::Answer;
using testing::SendJson;
using velbrin::testing::HandWrittenLockBody;
using velbrin::testing::LockText;

// Each test starts from a dressed keyword; SetUp stops the test if that keyword has no id. text()
// and put() then build and send lock requests for that keyword with the fixture's token.
class KeywordLockTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        keyword = dressKeyword();
        ASSERT_FALSE(keyword.id.empty());
    }
    // The values are pasted into the hand-written body in LockText's member order. The customer is
    // always the advertiser, and the bid is written as plain digits.
    LockText text(bool lock) const {
        return {keyword.id,
                keyword.keyword,
                std::to_string(kAdvertiserCustomerId),
                keyword.groupId,
                keyword.campaignId,
                std::to_string(keyword.bidAmt),
                lock};
    }
    // An empty id addresses the fixture's keyword. Another id lets a test aim a body at a
    // different or percent-encoded address.
    Answer put(const std::string& body, const std::string& id = "") {
        return SendJson("PUT",
                        url("/api/ncc/keywords/" + (id.empty() ? keyword.id : id) + "?fields=userLock"), body,
                        token);
    }
    // 0 means the keyword is not in the PC preview at all.
    int rank() const { return server.ownRank(keyword.id, kPcChannelAlias); }
    KeywordInfo keyword;
};

// Locking hides the ad at once, and the echo reports PAUSED/KEYWORD_PAUSED. Unlocking with a
// 30-second resume delay keeps it hidden at 29 seconds and shows it at 30.
TEST_F(KeywordLockTest, OffLeavesThePreviewAtOnceAndOnComesBackAfterTheDelay) {
    ASSERT_GT(rank(), 0);
    const Answer off = put(HandWrittenLockBody(text(true)));
    ASSERT_EQ(off.status, 200) << off.body;
    const ordered_json echoed = ordered_json::parse(off.body);
    EXPECT_EQ(echoed["nccKeywordId"], keyword.id);
    EXPECT_EQ(echoed["userLock"], true);
    EXPECT_EQ(echoed["status"], "PAUSED");
    EXPECT_EQ(echoed["statusReason"], "KEYWORD_PAUSED");
    EXPECT_EQ(rank(), 0);

    server.setResumeDelay(30);
    ASSERT_EQ(put(HandWrittenLockBody(text(false))).status, 200);
    EXPECT_FALSE(server.keyword(keyword.id)->userLock);
    EXPECT_EQ(rank(), 0);  // switched on, not shown yet
    server.advanceClock(29);
    EXPECT_EQ(rank(), 0);
    server.advanceClock(1);
    EXPECT_GT(rank(), 0);

    // Switching on a keyword that is on does not hide it again.
    ASSERT_EQ(put(HandWrittenLockBody(text(false))).status, 200);
    // Unlocking a keyword that is already on must not restart the resume delay.
    EXPECT_GT(rank(), 0);
}

// Each case breaks one spot of an otherwise good body and must give 400. Afterwards the keyword
// must still be unlocked and shown, so no rejected request changed anything.
TEST_F(KeywordLockTest, StrictRequestChecks) {
    const std::string good = HandWrittenLockBody(text(true));
    // Replaces only the first occurrence, so the needles below carry neighbouring text to pin the
    // intended spot.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string body = good;
        const auto at = body.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return body.replace(at, from.size(), to);
    };
    const std::string customer = std::to_string(kAdvertiserCustomerId);
    const std::string other = std::to_string(kNaverCustomerId);
    struct Case {
        const char* what;
        std::string body;
    };
    // The neighbours pick one copy of repeated members. The keyword's bidAmt is followed by
    // useGroupBidAmt, while a group's bidAmt is followed by name. "status":"PAUSED" and
    // "KEYWORD_PAUSED" occur only in the adgroup copy, because the keyword's own status stays
    // ELIGIBLE.
    const Case cases[] = {
        {"customer id as a string",
         replaced("\"customerId\":" + customer, "\"customerId\":\"" + customer + "\"")},
        {"another customer's id", replaced("\"customerId\":" + customer, "\"customerId\":" + other)},
        {"bid as a string",
         replaced("\"bidAmt\":" + std::to_string(keyword.bidAmt) + ",\"useGroupBidAmt\"",
                  "\"bidAmt\":\"" + std::to_string(keyword.bidAmt) + "\",\"useGroupBidAmt\"")},
        {"two members swapped", replaced("\"nccAdgroupId\":\"" + keyword.groupId + "\",\"nccCampaignId\":\"" +
                                             keyword.campaignId + "\",\"userLock\"",
                                         "\"nccCampaignId\":\"" + keyword.campaignId +
                                             "\",\"nccAdgroupId\":\"" + keyword.groupId + "\",\"userLock\"")},
        {"a member missing", replaced(",\"campaignTp\":\"WEB_SITE\"}", "}")},
        {"a member too many",
         replaced(",\"campaignTp\":\"WEB_SITE\"}", ",\"campaignTp\":\"WEB_SITE\",\"id\":\"x\"}")},
        {"group customer id as a string",
         replaced("\"nccAdgroupId\":\"" + keyword.groupId + "\",\"customerId\":" + customer,
                  "\"nccAdgroupId\":\"" + keyword.groupId + "\",\"customerId\":\"" + customer + "\"")},
        {"group status not fitting the lock", replaced("\"status\":\"PAUSED\"", "\"status\":\"ELIGIBLE\"")},
        {"group reason not fitting the lock", replaced("\"KEYWORD_PAUSED\"", "\"ELIGIBLE\"")},
        {"group lock differing",
         replaced("\"name\":\"원피스\",\"userLock\":true", "\"name\":\"원피스\",\"userLock\":false")},
        {"lock as text",
         replaced("\"userLock\":true,\"inspectStatus\"", "\"userLock\":\"true\",\"inspectStatus\"")},
        {"a body that is no JSON", replaced("\"campaignTp\":\"WEB_SITE\"}", "\"campaignTp\":")},
    };
    for (const Case& c : cases) {
        const Answer a = put(c.body);
        EXPECT_EQ(a.status, 400) << c.what << ": " << a.body;
    }
    EXPECT_FALSE(server.keyword(keyword.id)->userLock);
    EXPECT_GT(rank(), 0);

    // The keyword of the address must be the body's.
    KeywordInfo other2;
    // Picks a keyword of the same group other than the fixture's, to send the good body to the
    // wrong address.
    for (const KeywordInfo& k : server.keywords(keyword.groupId))
        if (k.id != keyword.id) other2 = k;
    EXPECT_EQ(put(good, other2.id).status, 400);
    // The id in the address is percent-decoded; an unknown one is not found.
    std::string encoded;
    // Encodes only the dashes, e.g. "nkw-1" becomes "nkw%2D1". The server must decode it back to
    // the real id and lock that keyword.
    for (char c : keyword.id) encoded += c == '-' ? std::string("%2D") : std::string(1, c);
    EXPECT_EQ(put(good, encoded).status, 200);
    EXPECT_TRUE(server.keyword(keyword.id)->userLock);
    // The good body names the fixture's keyword, yet an unknown address still gives 404 rather
    // than the 400 for a mismatch.
    EXPECT_EQ(put(good, "nkw-unknown").status, 404);
}

}  // namespace
}  // namespace velbrin::sandbox
