// The balance check and the notices strip of the window model against the sandbox.
#include "RetrievalFormFixture.h"
#include "api/BizMoney.h"
#include "common/SharedState.h"
#include "common/Wait.h"

#include <gtest/gtest.h>
#include <climits>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// The exact line the balance check writes to log channel 4 when its request ends in a new sign-in.
// The relogin test expects it first in that channel and only once.
const QString kRelogin =
    QString::fromUtf8("************************************* GetBizMoney :: 재로그인 ADLGOIN_MODE[0]");

// Builds the expected window caption from already grouped amount text. For example,
// Title("1,234,567") gives "Velbrin5 V.24.A1 [1,234,567]".
QString Title(const char* amount) {
    return QStringLiteral("Velbrin5 V.24.A1 [") + QString::fromUtf8(amount) + QLatin1Char(']');
}

class BizMoney : public RetrievalForm {
  protected:
    ScopedTestClock clock;

    // Returns early when the base fixture failed fatally, so no credentials are stored on a
    // half-built form. The stored password is there so that relogin cases can sign in again.
    void SetUp() override {
        RetrievalForm::SetUp();
        if (HasFatalFailure()) return;
        SessionCredentials::instance().setLoginPw(QString::fromUtf8(sandbox::kAdvertiserPassword));
        form.setLoginPollLimit(1);
    }
    // Overrides whatever count the caller set to 1 before handing the faults to the sandbox.
    void answer(sandbox::Faults faults) {
        faults.count = 1;
        server_->setFaults(faults);
    }
};

// One click of Button42 sends exactly one request and fills the caption, both balance globals, one
// channel-4 log line and the timer. With the default wait setting the timer interval is 60000 ms.
TEST_F(BizMoney, BalanceGoesIntoTheTitleAndArmsTheTimer) {
    server_->setBalance(1234567);
    form.Button42.click();
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(form.Caption.text(), Title("1,234,567"));
    EXPECT_EQ(BizMoneyBalance.load(), 1234567);
    EXPECT_EQ(BizMoneyLastKnown.load(), 1234567);
    EXPECT_EQ(log_->texts(4), QStringList{QString::fromUtf8("비즈머니 : 1234567")});
    EXPECT_TRUE(form.GetBizMoneyTimer.isActive());
    EXPECT_EQ(form.GetBizMoneyTimer.interval(), 60000);
    const auto sent = server_->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/api/managed-customers/me");
    EXPECT_EQ(sent[0].header("Authorization").value_or(""),
              SessionCredentials::instance().authorization().toStdString());

    // A zero balance counts as a good read: the caption shows "0" and the last known balance
    // follows it down to 0.
    server_->setBalance(0);
    EXPECT_EQ(form.CheckBizMoney(), 0);
    EXPECT_EQ(form.Caption.text(), Title("0"));
    EXPECT_EQ(BizMoneyLastKnown.load(), 0);
}

// When expireTokens is set, the server invalidates its tokens itself and the faults member goes
// unused.
struct ReloginCase {
    const char* name;
    sandbox::Faults faults;
    bool expireTokens;
};

// JwtExpiredInsideGoodJson carries a readable amount of 5. The expected result is still a relogin,
// not a balance of 5.
const ReloginCase kRelogins[] = {
    {"Status401", {.status = 401}, false},
    {"LoginNeeded", {.body = "LOGIN_NEEDED"}, false},
    {"JwtExpiredInsideGoodJson",
     {.body = R"({"account":{"refundableAmt":5},"code":"JWT_TOKEN_EXPIRED"})"},
     false},
    {"Unauthorized", {.body = "The request is unauthorized"}, false},
    {"ExpiredSession", {}, true},
};

class BizMoneyRelogin : public BizMoney, public ::testing::WithParamInterface<ReloginCase> {};

// The first read returns the sandbox's starting balance of 1234500. A relogin then gives 0 and
// zeroes BizMoneyBalance, but BizMoneyLastKnown and the caption keep 1,234,500. The unreadable
// cases differ here, because their last known value drops to 0.
TEST_P(BizMoneyRelogin, SignsInAgainAndLeavesTitleAndLastKnownAlone) {
    ASSERT_EQ(form.CheckBizMoney(), 1234500);
    const QString before = SessionCredentials::instance().authorization();
    log_->clear();
    server_->clearRequests();
    const ReloginCase& c = GetParam();
    if (c.expireTokens)
        server_->expireAllTokens();
    else
        answer({.pathPrefix = "/api/managed-customers/me", .status = c.faults.status, .body = c.faults.body});

    EXPECT_EQ(form.CheckBizMoney(), 0);
    EXPECT_EQ(BizMoneyBalance.load(), 0);
    EXPECT_EQ(BizMoneyLastKnown.load(), 1234500);
    EXPECT_EQ(form.Caption.text(), Title("1,234,500"));
    const QStringList lines = log_->texts(4);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), kRelogin);
    // Counting the line as well as checking it is first shows that a single check signs in only
    // once.
    EXPECT_EQ(lines.count(kRelogin), 1);
    // the sign-in ran again (the browser-free test sees its login request)
    bool signedInAgain = false;
    // Looks for the sign-in as a POST to /auth/login among the requests made after the counters
    // were cleared. Afterwards the authorization must differ from the one held before.
    for (const auto& r : server_->requests())
        if (r.method == "POST" && r.path == "/auth/login") signedInAgain = true;
    EXPECT_TRUE(signedInAgain);
    EXPECT_NE(SessionCredentials::instance().authorization(), before);
}

// The lambda takes each case's name as the test-name suffix, for example
// App/BizMoneyRelogin.SignsInAgainAndLeavesTitleAndLastKnownAlone/Status401.
INSTANTIATE_TEST_SUITE_P(App, BizMoneyRelogin, ::testing::ValuesIn(kRelogins),
                         [](const auto& info) { return std::string(info.param.name); });

// line is the only log text expected, on the given channel. A nullptr line means the check must
// log nothing at all.
struct UnreadableCase {
    const char* name;
    sandbox::Faults faults;
    const char* line;  // nullptr: none
    int channel;
};

// Only the first three cases log "Invalid JSON" on channel 0, and NoAccount logs on channel 4. The
// last four are unreadable without any log line. AmountTooLarge uses 4294967296, which is just
// past the 32-bit unsigned range.
const UnreadableCase kUnreadable[] = {
    {"NotJson", {.malformedBody = true}, "Invalid JSON bizmoney check", 0},
    {"ServerError", {.status = 500}, "Invalid JSON bizmoney check", 0},
    {"JsonArray", {.body = "[1,2]"}, "Invalid JSON bizmoney check", 0},
    {"NoAccount", {.dropMember = "account"}, "Account object not found bizmoney check", 4},
    {"AccountNull", {.body = R"({"account":null})"}, nullptr, 0},
    {"AmountText", {.body = R"({"account":{"refundableAmt":"12"}})"}, nullptr, 0},
    {"AmountMissing", {.dropMember = "refundableAmt"}, nullptr, 0},
    {"AmountTooLarge", {.body = R"({"account":{"refundableAmt":4294967296}})"}, nullptr, 0},
};

class BizMoneyUnreadable : public BizMoney, public ::testing::WithParamInterface<UnreadableCase> {};

// BizMoneyBalance and BizMoneyLastKnown read 0 as before; the title keeps the balance last read and says
// the read failed, and what the program decides on stays the balance last read.
TEST_P(BizMoneyUnreadable, BalanceIsZeroAndLastKnownFollows) {
    ASSERT_EQ(form.CheckBizMoney(), 1234500);
    log_->clear();
    const UnreadableCase& c = GetParam();
    // The table entry is const, so the path prefix goes on a copy.
    sandbox::Faults f = c.faults;
    f.pathPrefix = "/api/managed-customers/me";
    answer(f);
    EXPECT_EQ(form.CheckBizMoney(), 0);
    EXPECT_EQ(BizMoneyBalance.load(), 0);
    EXPECT_EQ(BizMoneyLastKnown.load(), 0);
    // The failure text is appended to the last good caption. BalanceForDecisions still yields
    // 1234500 even though BizMoneyLastKnown is now 0, and BizMoneyReadFailed marks the difference.
    EXPECT_EQ(form.Caption.text(), Title("1,234,500") + QString::fromUtf8(" - 비즈머니 확인 실패"));
    EXPECT_EQ(BalanceForDecisions(), std::optional<std::int64_t>(1234500));
    EXPECT_TRUE(BizMoneyReadFailed.load());
    if (c.line) {
        EXPECT_EQ(log_->texts(c.channel), QStringList{QString::fromUtf8(c.line)});
    }
    // Counting across all channels proves the failure writes nowhere beyond the one expected line.
    EXPECT_EQ(log_->texts().size(), c.line ? 1 : 0) << log_->texts().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(App, BizMoneyUnreadable, ::testing::ValuesIn(kUnreadable),
                         [](const auto& info) { return std::string(info.param.name); });

// The interval is the setting in minutes times 60000, so "5" gives 300000. Zero or a negative
// value leaves the timer stopped with interval 0. For "99999", the product 5,999,940,000 exceeds
// int, and the expectation is the largest whole-minute value within INT_MAX: 35791 × 60000 =
// 2,147,460,000.
TEST_F(BizMoney, TimerIntervalComesFromTheWaitSetting) {
    const struct {
        const char* text;
        int interval;
        bool active;
    } cases[] = {{"5", 300000, true},
                 {"1", 60000, true},
                 {"0", 0, false},
                 {"-3", 0, false},
                 {"99999", INT_MAX / 60000 * 60000, true}};
    for (const auto& c : cases) {
        form.BizMoneyWaitTime.setText(QString::fromUtf8(c.text));
        form.CheckBizMoney();
        EXPECT_EQ(form.GetBizMoneyTimer.interval(), c.interval) << c.text;
        EXPECT_EQ(form.GetBizMoneyTimer.isActive(), c.active) << c.text;
    }
}

// Both globals start at 777 so that any write would show. The invalid text must be reported to the
// host, and no request is sent and the timer stays stopped.
TEST_F(BizMoney, WaitSettingThatIsNoNumberIsReportedAndChangesNothing) {
    BizMoneyBalance = 777;
    BizMoneyLastKnown = 777;
    form.BizMoneyWaitTime.setText(QStringLiteral("abc"));
    form.Button42.click();
    EXPECT_EQ(host.errors, QStringList{QStringLiteral("'abc' is not a valid integer value")});
    EXPECT_EQ(BizMoneyBalance.load(), 777);
    EXPECT_EQ(BizMoneyLastKnown.load(), 777);
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_FALSE(form.GetBizMoneyTimer.isActive());
}

// The cases cover boundaries at three and four digits and negatives that group the same way. They
// also include INT64_MIN, whose magnitude does not fit in a signed 64-bit value but must still
// print in full.
TEST(BizMoneyFormat, GroupsOfThreeDigits) {
    const std::pair<std::int64_t, const char*> cases[] = {{0, "0"},
                                                          {7, "7"},
                                                          {999, "999"},
                                                          {1000, "1,000"},
                                                          {1234567, "1,234,567"},
                                                          {-1234, "-1,234"},
                                                          {-999, "-999"},
                                                          {-100000, "-100,000"},
                                                          {INT32_MIN, "-2,147,483,648"},
                                                          {INT64_MIN, "-9,223,372,036,854,775,808"}};
    for (const auto& [amount, text] : cases) EXPECT_EQ(FormatWon(amount), QString::fromUtf8(text)) << amount;
}

// initial is the panel text before any notice has been shown. serve answers the news path once
// with the given body.
class Notices : public BizMoney {
  protected:
    const QString initial = QString::fromUtf8("*********[알림]");
    void serve(const std::string& body) { answer({.pathPrefix = "/vendor/news", .body = body}); }
};

TEST_F(Notices, TheLastOfThreeStaysInThePanelAndAllAreLogged) {
    // The second element's escaped quotes must arrive decoded both in the log and in the element.
    serve(R"(["첫 번째 알림","둘째 \"알림\"","세 번째 알림"])");
    form.FetchNotices();
    // Every element is logged to channel 0 in order, but only the last one is shown, in brackets
    // after the initial text. The request carries neither Authorization nor Cookie.
    EXPECT_EQ(form.NewsPanel.text(), QString::fromUtf8("*********[알림] [세 번째 알림]"));
    EXPECT_EQ(log_->texts(0),
              (QStringList{QString::fromUtf8("첫 번째 알림"), QString::fromUtf8("둘째 \"알림\""),
                           QString::fromUtf8("세 번째 알림")}));
    const auto sent = server_->requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].header("Authorization").has_value());  // the vendor never sees the session
    EXPECT_FALSE(sent[0].header("Cookie").has_value());
}

// An empty array changes nothing and logs nothing. A JSON object or a non-JSON body logs one
// "Invalid JSON array" line, and a dropped connection is handled the same way.
TEST_F(Notices, UnusableAnswersLeaveThePanelAsItWas) {
    const struct {
        const char* body;
        QStringList lines;
    } cases[] = {{"[]", {}},
                 {R"({"notice":"x"})", {QStringLiteral("Invalid JSON array.. news get")}},
                 {"not json", {QStringLiteral("Invalid JSON array.. news get")}}};
    for (const auto& c : cases) {
        log_->clear();
        serve(c.body);
        form.FetchNotices();
        EXPECT_EQ(form.NewsPanel.text(), initial) << c.body;
        EXPECT_EQ(log_->texts(0), c.lines) << c.body;
    }
    log_->clear();
    answer({.pathPrefix = "/vendor/news", .dropConnection = true});
    form.FetchNotices();
    EXPECT_EQ(form.NewsPanel.text(), initial);
    EXPECT_EQ(log_->texts(0), QStringList{QStringLiteral("Invalid JSON array.. news get")});
}

// Elements that are not strings are written in compact JSON, so 42 becomes "42". The panel shows
// the last element, {"a":1}, in that form.
TEST_F(Notices, ElementsThatAreNoTextShowTheirJsonForm) {
    serve(R"(["알림", 42, {"a":1}])");
    form.FetchNotices();
    EXPECT_EQ(form.NewsPanel.text(), QString::fromUtf8("*********[알림] [{\"a\":1}]"));
    EXPECT_EQ(log_->texts(0),
              (QStringList{QString::fromUtf8("알림"), QStringLiteral("42"), QStringLiteral("{\"a\":1}")}));
}

}  // namespace
