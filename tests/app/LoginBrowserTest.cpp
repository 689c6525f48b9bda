// Choosing an account in the window model signs it in through the real Qt WebEngine browser, offscreen,
// against the sandbox's pages: both login kinds, the session captured by the request hook, the loads,
// the token extension and the balance; odd ids and passwords arrive as data; no secret is left in clear
// in the account file, the log views or the log files.
#include "FakeHost.h"
#include "api/BizMoney.h"
#include "app/model/TForm3.h"
#include "app/qt/WebEngineBrowser.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/SessionCredentials.h"
#include "common/SharedState.h"
#include "sandbox/Sandbox.h"
#include "session/AccountList.h"
#include "tests/support/ProgramState.h"
#include "tests/support/StdText.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <csignal>

using namespace velbrin;
using namespace std::chrono_literals;
using velbrin::testing::WaitUntil;

using velbrin::testing::Q;

using velbrin::testing::WaitUntil;

namespace {

const QString kOddId = QStringLiteral("sbx\"odd\\id\n</script><i>");
const QString kOddPw = QStringLiteral("pw\"q\\b\r\n</script>끝");

class LoginBrowser : public ::testing::Test {
  protected:
    static inline sandbox::Server* server = nullptr;
    static inline QTemporaryDir* dir = nullptr;
    static inline QWidget* host = nullptr;
    static inline WebEngineBrowser* browser = nullptr;
    static inline TForm3* form = nullptr;
    static inline velbrin::testing::FakeHost* formHost = nullptr;
    static inline QStringList secrets;  // every password, token and cookie seen

    static void SetUpTestSuite() {
        std::signal(SIGPIPE, SIG_IGN);
        server = new sandbox::Server;
        ASSERT_TRUE(server->start());
        velbrin::testing::ResetProgramState();
        SetCurrentEndpoints(Endpoints::ForSandbox(Q(server->baseUrl())));
        dir = new QTemporaryDir;
        ActivityLog::instance().setFileFolder(dir->path());
        host = new QWidget;
        host->resize(1024, 768);
        browser = new WebEngineBrowser(host);
        formHost = new velbrin::testing::FakeHost;
        form = new TForm3(ProgramOptions{}, dir->path());
        form->setHost(formHost);
        form->setPasswordKeyFolder(dir->path() + QStringLiteral("/key"));
        form->setBrowser(browser);
        form->logWriteStartCheckBox.setChecked(true);  // the log files too
        form->FormCreate();
        host->show();
        form->FormShow();
        ASSERT_TRUE(WaitUntil([] { return browser->Initialized(); }, 30000ms));
        // The accounts, through the account page's own writer.
        Add(Q(sandbox::kQuotedLoginId), Q(sandbox::kQuotedPassword), false);
        Add(Q(sandbox::kNaverLoginId), Q(sandbox::kNaverPassword), true);
        Add(kOddId, kOddPw, false);
        secrets << Q(sandbox::kQuotedPassword) << Q(sandbox::kNaverPassword) << kOddPw;
    }
    static void Add(const QString& id, const QString& pw, bool naver) {
        form->Edit4.setText(id);
        form->Edit5.setText(pw);
        form->loginCheckBox.setChecked(naver);
        form->Button12Click();
        form->Edit5.setText(QString());
    }
    static void TearDownTestSuite() {
        form->logWriteStartCheckBox.setChecked(false);
        delete form;
        delete formHost;
        delete browser;
        delete host;
        if (server) server->stop();
        delete server;
        delete dir;
        velbrin::testing::ResetProgramState();
    }
    void SetUp() override {
        server->clearRequests();
        form->setLoginPollLimit(100);
    }
    // Keeps what must never show in clear.
    static void RememberSessionSecrets() {
        const auto& store = SessionCredentials::instance();
        for (const QString& s : {store.naver_token(), store.naver_refreshToken(), store.cookie()})
            if (s.size() > 8) secrets << s;
    }
    // Requests of a path, sent by the program itself (its own user agent) or by the browser.
    static std::vector<sandbox::RecordedRequest> Sent(const std::string& path, bool byProgram) {
        std::vector<sandbox::RecordedRequest> out;
        for (const auto& r : server->requests()) {
            const bool program = r.header("User-Agent").value_or("").find("Chrome/91.") != std::string::npos;
            if (r.path == path && program == byProgram) out.push_back(r);
        }
        return out;
    }
    void ExpectSignedIn(const char* id, std::int64_t customer) {
        const auto& store = SessionCredentials::instance();
        EXPECT_TRUE(formHost->errors.isEmpty()) << formHost->errors.join(QStringLiteral("; ")).toStdString();
        EXPECT_EQ(store.login_id(), Q(id));
        EXPECT_TRUE(store.authorization().startsWith(QStringLiteral("Bearer sbx.")));
        EXPECT_TRUE(store.cookie().startsWith(QStringLiteral("NSI=")));
        EXPECT_EQ(store.CustomerId(), QString::number(customer));
        EXPECT_GT(form->Campaign_ComboBox.items().size(), 0);
        EXPECT_GT(form->NextGrid4.rowCount(), 0);
        EXPECT_FALSE(Sent("/auth/local/extend", true).empty());  // extended by the program itself
        EXPECT_EQ(form->Caption.text(), BizMoneyTitle(TForm3::ProductTitle, server->balance(customer)));
        EXPECT_TRUE(form->TimerGetToken.isActive());
        EXPECT_FALSE(LoginInProgress.load());
        RememberSessionSecrets();
    }
};

TEST_F(LoginBrowser, AdvertiserAccountWithQuoteAndBackslashInItsPasswordSignsIn) {
    form->ID_ComboBox.userSelect(1);
    ExpectSignedIn(sandbox::kQuotedLoginId, sandbox::kAdvertiserCustomerId);
    // The page's form was typed by the injected script: its login request holds the password as it is.
    bool typed = false;
    for (const auto& r : Sent("/auth/login", false)) {
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (body.is_object() && body.value("loginPwd", "") == sandbox::kQuotedPassword &&
            body.value("loginId", "") == sandbox::kQuotedLoginId)
            typed = true;
    }
    EXPECT_TRUE(typed);
}

TEST_F(LoginBrowser, NaverIdSignsInThroughTheMemberForm) {
    form->ID_ComboBox.userSelect(2);
    ExpectSignedIn(sandbox::kNaverLoginId, sandbox::kNaverCustomerId);
    EXPECT_EQ(SessionCredentials::instance().ADLGOIN_MODE(), 1);
    EXPECT_FALSE(Sent("/api/managed-customers/me", true).empty());
    ASSERT_FALSE(Sent("/nidlogin.login", false).empty());
    EXPECT_TRUE(Sent("/auth/login", true).empty());  // no advertiser login request on this path
}

TEST_F(LoginBrowser, OddIdAndPasswordReachTheSandboxAsData) {
    form->setLoginPollLimit(1);  // this account does not exist: no session will come
    form->ID_ComboBox.userSelect(3);
    // The program's own login request: exactly the values.
    const auto own = Sent("/auth/login", true);
    ASSERT_FALSE(own.empty());
    for (const auto& r : own) {
        const auto body = nlohmann::json::parse(r.body);
        EXPECT_EQ(Q(body.at("loginId").get<std::string>()), kOddId);
        EXPECT_EQ(Q(body.at("loginPwd").get<std::string>()), kOddPw);
    }
    // The page's: typed into its inputs, which (a browser rule for single-line inputs) drop line breaks;
    // everything else, "</script>" included, arrived as text.
    QString id = kOddId, pw = kOddPw;
    id.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    pw.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    const auto page = Sent("/auth/login", false);
    ASSERT_FALSE(page.empty());
    const auto body = nlohmann::json::parse(page.front().body);
    EXPECT_EQ(Q(body.at("loginId").get<std::string>()), id);
    EXPECT_EQ(Q(body.at("loginPwd").get<std::string>()), pw);
    EXPECT_FALSE(LoginInProgress.load());
}

// Runs last (alphabetical order is not used by gtest: declaration order is).
TEST_F(LoginBrowser, ARunThatReleasesTheEngineMakesItAgainForEachSignIn) {
    form->setReleaseBrowserBetweenSignIns(true);
    form->ID_ComboBox.userSelect(1);
    ExpectSignedIn(sandbox::kQuotedLoginId, sandbox::kAdvertiserCustomerId);
    EXPECT_FALSE(browser->Initialized());  // no page between sign-ins
    EXPECT_EQ(browser->view(), nullptr);
    EXPECT_FALSE(Sent("/front", false).empty());

    server->clearRequests();
    form->Relogin();  // a new page, the form typed again, a new session
    EXPECT_TRUE(SessionCredentials::instance().SignedIn());
    EXPECT_FALSE(Sent("/auth/login", false).empty());
    EXPECT_FALSE(browser->Initialized());
    RememberSessionSecrets();

    form->setReleaseBrowserBetweenSignIns(false);
    ASSERT_TRUE(browser->CreateBrowser());  // the browser of the tests that follow
}

TEST_F(LoginBrowser, NoSecretIsLeftInClear) {
    ASSERT_GE(secrets.size(), 3);
    // The account file: UTF-16 text.
    QFile list(AccountListPath(dir->path()));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray bytes = list.readAll();
    const QString listText =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    QStringList places{listText};
    for (const LogView* view : {&form->log, &form->log2, &form->log3, &form->log4}) places << view->text();
    for (int channel = 0; channel <= 4; ++channel) {
        QFile file(QDir(dir->path()).filePath(LogFileName(channel)));
        if (file.open(QIODevice::ReadOnly)) places << QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(places[1].contains(QStringLiteral("enigma")) || places[4].contains(QStringLiteral("enigma")));
    for (const QString& secret : secrets)
        for (const QString& text : places) EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
}

}  // namespace
