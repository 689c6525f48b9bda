// The sign-in of the window model with a fake browser against the sandbox ad centre: both login
// paths, the loads and timers after it, values passed as data, a refused second choice and the
// failure paths. Waits run on a manual clock; a wait after the browser reached ad management plays
// the request hook by storing the token pair the page would have produced.
#include "FakeHost.h"
#include "api/BizMoney.h"
#include "app/model/LoginScripts.h"
#include "app/model/Selections.h"
#include "app/model/TForm3.h"
#include "bidding/OptionFilePath.h"
#include "common/SharedState.h"
#include "common/Wait.h"
#include "favorites/BzRules.h"
#include "favorites/OffJournal.h"
#include "session/GridTextFile.h"
#include "tests/support/SandboxFixture.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <nlohmann/json.hpp>

using namespace velbrin;
using namespace velbrin::testing;
using velbrin::testing::FakeBrowser;
using velbrin::testing::FakeHost;

namespace {

const QString kOddId = QStringLiteral("od\"d\\id\n</script><b>");
const QString kOddPw = QStringLiteral("p\"w\\\r\n</script>") + QChar(0x2028) + QStringLiteral("끝'");

class LoginTest : public SandboxTest {
  protected:
    QTemporaryDir data;
    FakeHost host;
    FakeBrowser browser;
    ScopedTestClock clock;
    std::unique_ptr<TForm3> form;
    bool browserSignsIn = true;  // the page's traffic produces a session once ad management loads
    std::function<void()> duringWait;

    void SetUp() override {
        SandboxTest::SetUp();
        if (HasFatalFailure()) return;
        form = std::make_unique<TForm3>(ProgramOptions{}, data.path());
        form->setHost(&host);
        form->setPasswordKeyFolder(data.path() + QStringLiteral("/key"));
        form->setBrowser(&browser);
        form->setLoginPollLimit(3);
        clock.onWait = [this](std::int64_t) { OnWait(); };
        AddAccount(Q(sandbox::kAdvertiserLoginId), Q(sandbox::kAdvertiserPassword), QStringLiteral("0"));
        AddAccount(Q(sandbox::kNaverLoginId), Q(sandbox::kNaverPassword), QStringLiteral("1"));
        AddAccount(kOddId, kOddPw, QStringLiteral("0"));
        form->id_com();
    }
    void TearDown() override {
        clock.onWait = nullptr;  // the waits of the form's end do not drive the test
        form.reset();
        SandboxTest::TearDown();
    }
    void AddAccount(const QString& id, const QString& pw, const QString& kind) {
        form->NextGrid_IDLIST.addRow({QStringLiteral("TRUE"), id, pw, kind, QString()});
    }

    // What the front page's requests would leave in the store (through the request hook).
    void OnWait() {
        if (duringWait) duringWait();
        auto& store = SessionCredentials::instance();
        if (!browserSignsIn || store.SignedIn() || !LoginInProgress.load()) return;
        const bool atFront = browser.currentUrl.endsWith(QStringLiteral("/front")) ||
                             browser.currentUrl.startsWith(CurrentEndpoints().MemberLoginUrl);
        if (!atFront || !browser.scripts.size()) return;
        const auto pair = server_->issueTokens(store.login_id().toStdString());
        if (!pair) return;
        store.setCookie(Q(server_->openBrowserSession(store.login_id().toStdString())));
        store.SetSessionTokens(Q(pair->first), Q(pair->second));
    }

    bool Requested(const std::string& path) const {
        for (const auto& r : server_->requests())
            if (r.path == path) return true;
        return false;
    }
    std::vector<std::string> Bodies(const std::string& path) const {
        std::vector<std::string> out;
        for (const auto& r : server_->requests())
            if (r.path == path) out.push_back(r.body);
        return out;
    }
    void ExpectSessionTimers() const {
        EXPECT_TRUE(form->webRefrechTimer.isActive());
        EXPECT_EQ(form->webRefrechTimer.interval(), 1800000);
        EXPECT_TRUE(form->ThreadTimer.isActive());
        EXPECT_EQ(form->ThreadTimer.interval(), 60000);
        EXPECT_EQ(form->GetBizMoneyTimer.interval(), 60000);  // BizMoneyWaitTime "1" minute
        EXPECT_FALSE(LoginInProgress.load());
        EXPECT_FALSE(form->DataLoading_Panel.visible());
    }
    void ExpectNoSecretLogged(const QStringList& secrets) const {
        auto& store = SessionCredentials::instance();
        QStringList all = log_->texts();
        for (const QString& line : all) {
            for (const QString& secret : secrets) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
            if (store.naver_token().size() > 8) {
                EXPECT_FALSE(line.contains(store.naver_token()));
            }
            if (store.cookie().size() > 8) {
                EXPECT_FALSE(line.contains(store.cookie()));
            }
        }
    }
};

struct KindCase {
    const char* id;
    const char* password;
    int row;  // chooser item
    int mode;
    std::int64_t customer;
    const char* lookupPath;
};

class LoginKinds : public LoginTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(LoginKinds, ChoosingAnAccountSignsInLoadsAndStartsTheSessionTimers) {
    const KindCase c = GetParam();
    // A saved group list for this account.
    QDir().mkpath(OptionFolder(data.path()));
    GroupTable saved{true};
    saved.addRow(QStringList(saved.columnCount(), QStringLiteral("x")));
    SaveGridTextFile(saved, form->GroupListFilePath(Q(c.id)));

    form->ID_ComboBox.userSelect(c.row);

    auto& store = SessionCredentials::instance();
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(store.ADLGOIN_MODE(), c.mode);
    EXPECT_TRUE(store.SignedIn());
    EXPECT_EQ(store.CustomerId(), QString::number(c.customer));
    EXPECT_TRUE(Requested(c.lookupPath));
    EXPECT_GT(form->Campaign_ComboBox.items().size(), 0);
    EXPECT_GT(form->NextGrid4.rowCount(), 0);
    EXPECT_EQ(form->NextGrid5.rowCount(), 1);
    EXPECT_TRUE(Requested("/auth/local/extend"));
    EXPECT_TRUE(form->TimerGetToken.isActive());
    EXPECT_EQ(form->TimerGetToken.interval(), 600000);
    ExpectSessionTimers();
    // The balance was read and shows in the title; the periodic check runs.
    EXPECT_EQ(form->Caption.text(), BizMoneyTitle(TForm3::ProductTitle, server_->balance(c.customer)));
    EXPECT_TRUE(form->GetBizMoneyTimer.isActive());

    // Signed out first, then the login page of the account's kind.
    const QString home = CurrentEndpoints().AdCenterHomeUrl;
    ASSERT_GE(browser.loaded.size(), 3);
    EXPECT_EQ(browser.loaded[0], home + QStringLiteral("/logout"));
    EXPECT_EQ(browser.loaded[1], home + QStringLiteral("/"));
    EXPECT_EQ(browser.loaded[2], c.mode == 1 ? CurrentEndpoints().MemberLoginUrl : home);
    EXPECT_TRUE(browser.scripts.contains(LogoutLinkScript()));
    EXPECT_TRUE(browser.scripts.contains(JointLogoutScript()));
    EXPECT_TRUE(browser.scripts.contains(BackToAdHomeScript()));
    EXPECT_TRUE(browser.scripts.contains(NaverLoginScriptText()));
    if (c.mode == 1) {
        EXPECT_TRUE(browser.scripts.contains(
            OnlyOnPage(CurrentEndpoints().MemberLoginUrl, MemberLoginFillScript(Q(c.id), Q(c.password)))));
        EXPECT_FALSE(Requested("/auth/login"));
    } else {
        EXPECT_TRUE(browser.scripts.contains(
            OnlyOnPage(home, InputStrCall(QStringLiteral("upw"), QStringLiteral("pw"),
                                          QStringLiteral("password"), Q(c.password), 1))));
        EXPECT_EQ(browser.loaded.last(), home + QStringLiteral("/front"));
        EXPECT_TRUE(log_->texts(0).contains(
            QStringLiteral("***************** 광고주 계정 로그인 성공 [%1]").arg(Q(c.id))));
    }
    ExpectNoSecretLogged({Q(c.password)});
}

INSTANTIATE_TEST_SUITE_P(BothPaths, LoginKinds,
                         ::testing::Values(KindCase{sandbox::kAdvertiserLoginId, sandbox::kAdvertiserPassword,
                                                    1, 0, sandbox::kAdvertiserCustomerId, "/api/membership"},
                                           KindCase{sandbox::kNaverLoginId, sandbox::kNaverPassword, 2, 1,
                                                    sandbox::kNaverCustomerId, "/api/managed-customers/me"}));

TEST_F(LoginTest, IdAndPasswordAreTypedOnlyIntoThePageOfTheLoginHost) {
    // The login page's load ends on another host (a redirect, a captive portal): the sign-in logs, waits
    // for the login page and types nothing anywhere else.
    struct Case {
        int row;
        const char* password;
        QString loginUrl;
    };
    const Case cases[] = {
        {1, sandbox::kAdvertiserPassword, CurrentEndpoints().AdCenterHomeUrl},
        {2, sandbox::kNaverPassword, CurrentEndpoints().MemberLoginUrl},
    };
    browserSignsIn = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        browser.scripts.clear();
        log_->clear();
        duringWait = [&] {
            if (browser.currentUrl == c.loginUrl)
                browser.currentUrl = QStringLiteral("https://elsewhere.example/login");
        };
        form->ID_ComboBox.userSelect(c.row);
        EXPECT_TRUE(browser.loaded.contains(c.loginUrl));
        for (const QString& script : browser.scripts)
            EXPECT_FALSE(script.contains(QString::fromUtf8(c.password))) << script.toStdString();
        EXPECT_TRUE(log_->contains(
            QStringLiteral("로그인 페이지가 아닙니다 [elsewhere.example] - 로그인 페이지 [%1] 를 기다립니다")
                .arg(QUrl(c.loginUrl).host())));
        EXPECT_TRUE(log_->contains(QStringLiteral(
            "로그인 페이지가 열리지 않아 아이디/비밀번호를 입력하지 않았습니다 [elsewhere.example]")));
        // On the login page itself the same sign-in types them.
        duringWait = nullptr;
        browser.scripts.clear();
        form->ID_ComboBox.userSelect(c.row);
        bool typed = false;
        for (const QString& script : browser.scripts)
            typed = typed || script.contains(QString::fromUtf8(c.password));
        EXPECT_TRUE(typed);
    }
}

TEST_F(LoginTest, OddIdAndPasswordGoInAsDataAndAFailedLoginStillEndsCleanly) {
    browserSignsIn = false;
    form->ID_ComboBox.userSelect(3);

    // The login body reached the ad centre holding exactly the two values, once: the balance check at
    // the end found no session, but its re-login is not nested into the sign-in (the timer retries later).
    const auto bodies = Bodies("/auth/login");
    ASSERT_EQ(bodies.size(), 1u);
    for (const std::string& text : bodies) {
        const auto body = nlohmann::json::parse(text);
        EXPECT_EQ(Q(body.at("loginId").get<std::string>()), kOddId);
        EXPECT_EQ(Q(body.at("loginPwd").get<std::string>()), kOddPw);
    }
    EXPECT_TRUE(log_->texts(4).contains(QStringLiteral("... 로그인 진행중 - 재시도 생략")));
    // The typing scripts carry them as literals that read back unchanged and cannot end a script.
    const QString typed = OnlyOnPage(
        CurrentEndpoints().AdCenterHomeUrl,
        InputStrCall(QStringLiteral("upw"), QStringLiteral("pw"), QStringLiteral("password"), kOddPw, 1));
    EXPECT_TRUE(browser.scripts.contains(typed));
    for (const QString& value : {kOddId, kOddPw}) {
        const QString literal = JsString(value);
        EXPECT_EQ(Q(nlohmann::json::parse(literal.toStdString()).get<std::string>()), value);
        EXPECT_FALSE(literal.contains(QStringLiteral("</")));
        EXPECT_FALSE(literal.contains(QLatin1Char('\n')) || literal.contains(QLatin1Char('\r')));
        EXPECT_FALSE(literal.contains(QChar(0x2028)));
    }
    EXPECT_TRUE(log_->texts(0).contains(
        QStringLiteral("***************** 광고주 계정  로그인 실패 [%1]").arg(kOddId)));
    EXPECT_FALSE(SessionCredentials::instance().SignedIn());
    EXPECT_FALSE(form->TimerGetToken.isActive());  // never signed in
    ExpectSessionTimers();
    ExpectNoSecretLogged({kOddPw, QStringLiteral("</script>") + QChar(0x2028)});
}

TEST(JsStringTest, EscapesWhatCouldEndALiteralOrAScript) {
    struct Case {
        QString in, out;
    } cases[] = {
        {QStringLiteral("plain"), QStringLiteral("\"plain\"")},
        {QStringLiteral("a\"b"), QStringLiteral("\"a\\\"b\"")},
        {QStringLiteral("a\\b"), QStringLiteral("\"a\\\\b\"")},
        {QStringLiteral("a\nb\r\t"), QStringLiteral("\"a\\nb\\r\\t\"")},
        {QStringLiteral("</script>"), QStringLiteral("\"<\\/script>\"")},
        {QString(QChar(0x2028)) + QChar(0x2029), QStringLiteral("\"\\u2028\\u2029\"")},
        {QString(QChar(1)), QStringLiteral("\"\\u0001\"")},
        {QStringLiteral("한글'"), QStringLiteral("\"한글'\"")},
    };
    for (const Case& c : cases) EXPECT_EQ(JsString(c.in), c.out) << c.in.toStdString();
}

TEST_F(LoginTest, ASecondChoiceWhileSigningInIsRefused) {
    int waits = 0;
    duringWait = [&] {
        if (++waits == 2) form->ID_ComboBox.userSelect(2);  // the user picks the Naver-id account
    };
    form->ID_ComboBox.userSelect(1);
    EXPECT_TRUE(
        log_->texts(0).contains(QStringLiteral("로그인 진행중 - 로그인이 끝난 뒤 다시 선택하세요 [%1]")
                                    .arg(Q(sandbox::kNaverLoginId))));
    EXPECT_FALSE(browser.loaded.contains(CurrentEndpoints().MemberLoginUrl));
    EXPECT_EQ(form->ID_ComboBox.selected(), 1);
    EXPECT_EQ(SessionCredentials::instance().login_id(), Q(sandbox::kAdvertiserLoginId));
    EXPECT_EQ(SessionCredentials::instance().CustomerId(), QString::number(sandbox::kAdvertiserCustomerId));
    ExpectSessionTimers();
    // Afterwards a choice is taken again.
    duringWait = nullptr;
    form->ID_ComboBox.userSelect(2);
    EXPECT_TRUE(browser.loaded.contains(CurrentEndpoints().MemberLoginUrl));
    EXPECT_EQ(SessionCredentials::instance().CustomerId(), QString::number(sandbox::kNaverCustomerId));
}

TEST_F(LoginTest, ThePromptEntryOnlyClearsTheSessionAndStartsTheTimers) {
    auto& store = SessionCredentials::instance();
    store.setAuthorization(QStringLiteral("Bearer something-long"));
    store.setCustomerId(QStringLiteral("99"));
    store.setAdLoginMode(1);
    form->BizMoneyWaitTime.setText(QStringLiteral("0"));
    form->ID_ComboBox.userSelect(0);
    EXPECT_TRUE(store.authorization().isEmpty());
    EXPECT_TRUE(store.CustomerId().isEmpty());
    EXPECT_EQ(store.ADLGOIN_MODE(), 0);
    EXPECT_TRUE(browser.loaded.isEmpty());
    EXPECT_TRUE(browser.scripts.isEmpty());
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_TRUE(form->webRefrechTimer.isActive());
    EXPECT_TRUE(form->ThreadTimer.isActive());
    EXPECT_FALSE(form->GetBizMoneyTimer.isActive());
    EXPECT_EQ(form->GetBizMoneyTimer.interval(), 60000);  // never a timer without pause
}

TEST_F(LoginTest, AFailureInTheLoadsIsReportedAndTheFinalStepStillRuns) {
    // The membership answer is JSON but not an object: the customer lookup raises.
    sandbox::Faults faults;
    faults.pathPrefix = "/api/membership";
    faults.body = "[1,2]";
    server_->setFaults(faults);
    form->ID_ComboBox.userSelect(1);
    EXPECT_EQ(host.errors.size(), 1);
    EXPECT_FALSE(Requested("/api/ncc/campaigns"));  // the steps after the failure did not run
    ExpectSessionTimers();
    // The next choice works.
    server_->clearFaults();
    form->ID_ComboBox.userSelect(1);
    EXPECT_EQ(SessionCredentials::instance().CustomerId(), QString::number(sandbox::kAdvertiserCustomerId));
}

TEST_F(LoginTest, AnIdMissingFromTheListSignsNothingIn) {
    form->ID_ComboBox.setItems({QStringLiteral("아이디 선택"), QStringLiteral("nobody")}, 0);
    form->ID_ComboBox.userSelect(1);
    EXPECT_TRUE(browser.loaded.isEmpty());
    EXPECT_TRUE(server_->requests().empty());
    EXPECT_TRUE(SessionCredentials::instance().login_pw().isEmpty());
    ExpectSessionTimers();
}

TEST_F(LoginTest, ReloginKeepsTheModeOfTheChosenAccountAndWaitsForARunningLogin) {
    form->ID_ComboBox.userSelect(2);
    ASSERT_EQ(SessionCredentials::instance().ADLGOIN_MODE(), 1);
    browser.loaded.clear();
    server_->clearRequests();
    int relogins = 0;
    duringWait = [&] {
        // A balance check asking for a re-login while this one waits is not nested into it.
        if (LoginInProgress.load() && relogins++ == 0) form->Relogin();
    };
    form->Relogin();
    EXPECT_TRUE(log_->texts(4).contains(QStringLiteral("... 네이버 로그인 재시도...")));
    EXPECT_TRUE(log_->texts(4).contains(QStringLiteral("... 로그인 진행중 - 재시도 생략")));
    EXPECT_EQ(browser.loaded.count(CurrentEndpoints().MemberLoginUrl), 1);
    EXPECT_FALSE(Requested("/api/managed-customers/me"));  // no lookup, no loads
    EXPECT_TRUE(SessionCredentials::instance().SignedIn());
    EXPECT_FALSE(LoginInProgress.load());
}

TEST_F(LoginTest, ReloginIsRefusedThroughoutASignInAndInsideAnotherRelogin) {
    // Asked once in each wait of a sign-in: its sign-out, its login, and the loads after the login.
    int asked = 0;
    duringWait = [&] {
        ++asked;
        form->Relogin();
    };
    form->ID_ComboBox.userSelect(1);
    ASSERT_GT(asked, 3);
    EXPECT_EQ(log_->texts(4).count(QStringLiteral("... 로그인 진행중 - 재시도 생략")), asked);
    EXPECT_FALSE(log_->texts(4).contains(QStringLiteral("... 네이버 로그인 재시도...")));
    EXPECT_EQ(browser.loaded.count(CurrentEndpoints().AdCenterHomeUrl + QStringLiteral("/logout")), 1);

    // A re-login's own sign-out waits are guarded as well.
    log_->clear();
    asked = 0;
    form->Relogin();
    EXPECT_EQ(log_->texts(4).count(QStringLiteral("... 네이버 로그인 재시도...")), 1);
    EXPECT_EQ(log_->texts(4).count(QStringLiteral("... 로그인 진행중 - 재시도 생략")), asked);
    EXPECT_TRUE(SessionCredentials::instance().SignedIn());
}

TEST_F(LoginTest, BalanceAndBzTicksFallingDueInsideAReloginRunAfterItNotNestedInIt) {
    form->ID_ComboBox.userSelect(1);
    ASSERT_TRUE(SessionCredentials::instance().SignedIn());
    log_->clear();
    // Both timers fall due in every wait of the re-login. A balance check started there would wait for
    // the re-login from inside it, and the next tick would nest another one, without end.
    form->GetBizMoneyTimer.start(1000);
    form->BzExeTimer.start(1000);
    const std::int64_t before = clock.elapsed();
    form->Relogin();
    EXPECT_LT(clock.elapsed() - before, 60000);  // the re-login's own waits only
    EXPECT_TRUE(SessionCredentials::instance().SignedIn());
    EXPECT_FALSE(LoginInProgress.load());
    const QString balanceLater = QStringLiteral("비즈머니 확인 - 로그인 진행중, 로그인 후 확인");
    const QString bzLater = QStringLiteral("BZ 로그인 진행중 - 로그인 후 실행");
    EXPECT_GT(log_->texts().count(balanceLater), 5);
    EXPECT_GT(log_->texts().count(bzLater), 5);
    EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(QLatin1Char('\n')).toStdString();

    // Once the sign-in has ended the held-back ticks run, each once.
    form->GetBizMoneyTimer.stop();
    form->BzExeTimer.stop();
    server_->clearRequests();
    log_->clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(requests("GET", "/api/managed-customers/me").size(), 1u);
    EXPECT_EQ(log_->texts().count(QStringLiteral("BZ Timer Function Start ****************************")), 1);
}

// The bid-group list as the group bid page's tools save it, read back by the next sign-in of a new window.
class SavedGroupList : public LoginTest, public ::testing::WithParamInterface<int> {
  protected:
    void NewWindow() {
        form = std::make_unique<TForm3>(ProgramOptions{}, data.path());
        form->setHost(&host);
        form->setPasswordKeyFolder(data.path() + QStringLiteral("/key"));
        form->setBrowser(&browser);
        form->setLoginPollLimit(3);
        AddAccount(Q(sandbox::kAdvertiserLoginId), Q(sandbox::kAdvertiserPassword), QStringLiteral("0"));
        form->id_com();
    }
};

TEST_P(SavedGroupList, ComesBackAtTheNextSignIn) {
    const int kept = GetParam();
    form->ID_ComboBox.userSelect(1);
    ASSERT_GE(form->NextGrid4.rowCount(), 3);
    for (int row : {0, 2}) form->NextGrid4.setCell(GroupTable::Selected, row, QStringLiteral("True"));
    form->Button24Click();  // "선택이동[입찰]" moves and saves
    ASSERT_EQ(form->NextGrid5.rowCount(), 2);
    for (int row = kept; row < 2; ++row)
        form->NextGrid5.setCell(GroupTable::Selected, row, QStringLiteral("True"));
    form->Button1Click();  // "선택삭제" deletes and saves
    const auto saved = form->NextGrid5.rows();
    ASSERT_EQ(static_cast<int>(saved.size()), kept);
    const QString path = form->GroupListFilePath(Q(sandbox::kAdvertiserLoginId));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    if (kept == 0) {
        EXPECT_EQ(bytes, QByteArray("\xFF\xFE", 2));  // only the byte-order mark
    }

    form.reset();
    SessionCredentials::instance().Reset();
    NewWindow();
    EXPECT_EQ(form->NextGrid5.rowCount(), 0);
    form->ID_ComboBox.userSelect(1);
    EXPECT_TRUE(SessionCredentials::instance().SignedIn());
    EXPECT_EQ(form->NextGrid5.rows(), saved);
}

INSTANTIATE_TEST_SUITE_P(GroupBidPage, SavedGroupList, ::testing::Values(0, 1, 2));

// The previous account's campaign and group are no choice under the next account's session: the
// one-group loop would bid their ids there.
TEST_F(LoginTest, ChoosingAnotherAccountClearsTheChosenCampaignAndGroup) {
    form->ID_ComboBox.userSelect(1);
    const sandbox::CampaignInfo campaign = server_->campaigns().front();
    const sandbox::GroupInfo group = server_->groups(campaign.id).front();
    form->Campaign_ComboBox.userSelect(
        static_cast<int>(form->Campaign_ComboBox.items().indexOf(Q(campaign.name))));
    form->Group_ComboBox.userSelect(static_cast<int>(form->Group_ComboBox.items().indexOf(Q(group.name))));
    ASSERT_EQ(global_nccAdgroupId.get(), Q(group.id));
    ASSERT_GT(form->NextGrid1.rowCount(), 0);

    form->ID_ComboBox.userSelect(2);

    EXPECT_TRUE(global_CampaignId.get().isEmpty());
    EXPECT_TRUE(globla_camName.get().isEmpty());
    EXPECT_TRUE(global_nccAdgroupId.get().isEmpty());
    EXPECT_TRUE(globla_groupName.get().isEmpty());
    EXPECT_EQ(form->NextGrid1.rowCount(), 0);
    server_->clearRequests();
    form->ReloadChosenGroup();
    for (const auto& r : server_->requests())
        EXPECT_EQ(r.target.find(group.id), std::string::npos) << r.target;
}

// A run killed while BZ had keywords off leaves them in the journal: the account's next sign-in
// switches them on, under its own session only.
TEST_F(LoginTest, SignInSwitchesOnWhatBzLeftOffUnderThisAccount) {
    const sandbox::CampaignInfo campaign = server_->campaigns().front();
    const auto keywords = server_->keywords(server_->groups(campaign.id).front().id);
    ASSERT_GE(keywords.size(), 3u);
    const auto row = [](const sandbox::KeywordInfo& k) {
        return SwitchRow{Q(k.id), Q(k.keyword), Q(k.groupId), Q(k.campaignId), QString::number(k.bidAmt)};
    };
    OffJournal journal(data.path(), Q(sandbox::kAdvertiserLoginId));
    const QString customer = QString::number(sandbox::kAdvertiserCustomerId);
    journal.add({row(keywords[0]), row(keywords[1])}, customer, LogChannel::Bz);
    journal.add({row(keywords[2])}, QStringLiteral("424242"), LogChannel::Bz);  // another customer's session
    for (int i = 0; i < 3; ++i) server_->setKeywordLock(keywords[static_cast<size_t>(i)].id, true);

    form->ID_ComboBox.userSelect(1);

    EXPECT_FALSE(server_->keyword(keywords[0].id)->userLock);
    EXPECT_FALSE(server_->keyword(keywords[1].id)->userLock);
    EXPECT_TRUE(server_->keyword(keywords[2].id)->userLock);
    for (const auto& r : server_->requests()) EXPECT_EQ(r.target.find(keywords[2].id), std::string::npos);
    const auto left = journal.entries(LogChannel::Bz);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].row.keywordId, Q(keywords[2].id));
    EXPECT_TRUE(
        log_->texts(LogChannel::Bz).contains(QStringLiteral("BZ 꺼진 키워드 다시 ON: 2개 완료, 1개 남음")));
}

}  // namespace

namespace {

// "아이디 선택" while a loop runs is refused: the loops would bid on under no session.
TEST_F(LoginTest, LeavingTheAccountWhileALoopRunsIsRefused) {
    form->ID_ComboBox.userSelect(1);
    ASSERT_TRUE(SessionCredentials::instance().SignedIn());
    form->LabelLoop.setTag(2);  // the favorites loop is wanted
    form->ID_ComboBox.userSelect(0);
    EXPECT_EQ(form->ID_ComboBox.selected(), 1);
    EXPECT_TRUE(SessionCredentials::instance().SignedIn());
    EXPECT_EQ(
        host.messages,
        QStringList{QStringLiteral("입찰 실행중에는 아이디 선택을 할 수 없습니다 - 입찰을 먼저 중지하세요")});
    form->LabelLoop.setTag(0);
}

// An account the user left is never signed in again by the token timer or the balance check.
TEST_F(LoginTest, AnAccountTheUserLeftIsNotSignedInAgainOnItsOwn) {
    form->ID_ComboBox.userSelect(1);
    ASSERT_TRUE(SessionCredentials::instance().SignedIn());
    form->ID_ComboBox.userSelect(0);
    server_->clearRequests();
    form->TimerGetTokenTimer();
    form->CheckBizMoney();
    EXPECT_FALSE(SessionCredentials::instance().SignedIn());
    EXPECT_FALSE(Requested("/auth/local/extend"));
    EXPECT_FALSE(Requested("/auth/login"));
    EXPECT_FALSE(form->TimerGetToken.isActive());
}

// Choosing another account first switches on what BZ left off under the one signed in; what cannot be
// switched on is shown with its count and the change waits for the user's yes.
TEST_F(LoginTest, AnotherAccountWaitsForTheOldAccountsJournal) {
    form->ID_ComboBox.userSelect(1);
    ASSERT_TRUE(SessionCredentials::instance().SignedIn());
    const sandbox::CampaignInfo campaign = server_->campaigns().front();
    const auto keywords = server_->keywords(server_->groups(campaign.id).front().id);
    ASSERT_GE(keywords.size(), 2u);
    const auto row = [](const sandbox::KeywordInfo& k) {
        return SwitchRow{Q(k.id), Q(k.keyword), Q(k.groupId), Q(k.campaignId), QString::number(k.bidAmt)};
    };
    OffJournal journal(data.path(), Q(sandbox::kAdvertiserLoginId));
    const QString customer = QString::number(sandbox::kAdvertiserCustomerId);
    journal.add({row(keywords[0]), row(keywords[1])}, customer, LogChannel::Bz);
    for (int i = 0; i < 2; ++i) server_->setKeywordLock(keywords[static_cast<size_t>(i)].id, true);

    // One cannot be switched on now: the user is asked and says no.
    server_->setFaults({.pathPrefix = "/api/ncc/keywords/" + keywords[1].id, .status = 500});
    host.answerYes = false;
    form->ID_ComboBox.userSelect(2);
    ASSERT_EQ(host.questions.size(), 1);
    EXPECT_TRUE(host.questions[0].contains(QStringLiteral("1개가 아직 OFF")));
    EXPECT_EQ(form->ID_ComboBox.selected(), 1);
    EXPECT_EQ(SessionCredentials::instance().CustomerId(), customer);
    EXPECT_FALSE(server_->keyword(keywords[0].id)->userLock);
    EXPECT_TRUE(server_->keyword(keywords[1].id)->userLock);

    // Now it can: the change goes through without a question.
    server_->clearFaults();
    form->ID_ComboBox.userSelect(2);
    EXPECT_EQ(host.questions.size(), 1);
    EXPECT_FALSE(server_->keyword(keywords[1].id)->userLock);
    EXPECT_TRUE(journal.entries(LogChannel::Bz).empty());
    EXPECT_EQ(SessionCredentials::instance().CustomerId(), QString::number(sandbox::kNaverCustomerId));
}

}  // namespace
