// The window on a desktop whose keyring (GNOME Keyring on its own bus, tests/support/with-keyring) has lost
// the key of the stored passwords: the account page's log says the stored password cannot be read, and
// choosing the account does not sign in with an empty password.
#include "WindowProgram.h"
#include "keyring/KeyringVault.h"
#include "tests/support/KeyringSession.h"

#include <QPlainTextEdit>

using namespace std::chrono_literals;

namespace velbrin::testing {
namespace {

TEST(WindowKeyring, TheWindowSaysTheStoredPasswordCannotBeReadAndDoesNotSignInWithout) {
    std::signal(SIGPIPE, SIG_IGN);
    sandbox::Server server;
    ASSERT_TRUE(server.start());
    ResetProgramState();
    SetCurrentEndpoints(Endpoints::ForSandbox(Q(server.baseUrl())));
    QTemporaryDir dir;
    LogCapture log;
    const auto vault = std::make_shared<keyring::KeyringVault>(keyring::SecretServiceAnswers());
    const QString id = Q(sandbox::kAdvertiserLoginId);
    {
        // An earlier start stored the advertiser, its key in the keyring; the entry is gone since.
        PasswordKeyStore keys(WindowProgram::KeyFolder(dir.path()));
        keys.setVault(vault, false);
        AccountTable accounts;
        accounts.addRow(
            {QStringLiteral("TRUE"), id, Q(sandbox::kAdvertiserPassword), QStringLiteral("0"), {}});
        SaveAccountList(accounts, AccountListPath(dir.path()), keys);
        ASSERT_TRUE(KeyringHasEntry(keys.folder()));
        ASSERT_TRUE(DeleteKeyringEntry(keys.folder()));
    }

    {
        WindowProgram program(dir.path(), false, {}, vault);
        ASSERT_TRUE(program.Show());
        program.ShowPage(2);  // the account page and its log
        auto* view = program.Widget<QPlainTextEdit>("log");
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(WaitUntil(
            [&] {
                return view->toPlainText().contains(
                    QStringLiteral("아이디 %1 의 저장된 비밀번호를 읽을 수 없습니다").arg(id));
            },
            10s))
            << view->toPlainText().toStdString();
        EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("keyring")))
            << view->toPlainText().toStdString();

        program.Pick("ID_ComboBox", id);
        EXPECT_TRUE(WaitUntil(
            [&] {
                return view->toPlainText().contains(
                    QStringLiteral("비밀번호를 읽을 수 없어 로그인하지 않습니다"));
            },
            10s))
            << view->toPlainText().toStdString();
        EXPECT_FALSE(SessionCredentials::instance().SignedIn());
        EXPECT_FALSE(QFile::exists(PasswordKeyStore(WindowProgram::KeyFolder(dir.path())).keyPath()))
            << "a key file was made over the lost key";
        program.ExpectNoErrorReports();
    }
    server.stop();
    ResetProgramState();
}

}  // namespace
}  // namespace velbrin::testing
