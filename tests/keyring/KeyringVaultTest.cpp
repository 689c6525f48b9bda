// The password key in GNOME Keyring (run by tests/support/with-keyring on a bus of its own): a new key goes
// to the keyring and no key file is written; an old key file moves in once and the passwords it protects
// still open; an entry deleted or locked later is refused and said, never taken for an empty password.
#include "keyring/KeyringVault.h"
#include "session/AccountList.h"
#include "tests/support/KeyringSession.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

using namespace velbrin;
using velbrin::testing::LogCapture;

namespace {

const QString kId = QStringLiteral("keyring-user");
const QString kPassword = QStringLiteral("비밀-pass 1");

struct KeyringKey : ::testing::Test {
    QTemporaryDir dir;
    QString keyFolder = QDir(dir.path()).filePath(QStringLiteral("key"));
    QString path = AccountListPath(dir.path());
    std::shared_ptr<const PasswordKeyVault> vault = std::make_shared<keyring::KeyringVault>(true);
    LogCapture log;

    PasswordKeyStore Keys(bool withVault = true, bool required = false) const {
        PasswordKeyStore keys(keyFolder);
        if (withVault) keys.setVault(vault, required);
        return keys;
    }
    void SaveOne(const PasswordKeyStore& keys) const {
        AccountTable table;
        table.addRow({QStringLiteral("TRUE"), kId, kPassword, QStringLiteral("0"), QString()});
        SaveAccountList(table, path, keys);
    }
    QString Loaded(const PasswordKeyStore& keys, AccountTable& table) const {
        EXPECT_TRUE(LoadAccountList(table, path, keys));
        return table.rowCount() == 1 ? table.cell(AccountTable::AccountPassword, 0)
                                     : QStringLiteral("(no row)");
    }
};

}  // namespace

TEST_F(KeyringKey, ANewKeyGoesToTheKeyringAndNoKeyFileIsWritten) {
    ASSERT_TRUE(keyring::SecretServiceAnswers());
    SaveOne(Keys());
    EXPECT_FALSE(QFile::exists(Keys().keyPath()));
    EXPECT_TRUE(QFile::exists(Keys().vaultMarkerPath()));
    EXPECT_TRUE(velbrin::testing::KeyringHasEntry(keyFolder));
    AccountTable table;
    EXPECT_EQ(Loaded(Keys(), table), kPassword);
}

TEST_F(KeyringKey, AnOldKeyFileMovesInOnceAndItsPasswordsStillOpen) {
    SaveOne(Keys(false));
    const PasswordKeyStore::Lookup old = Keys(false).Load();
    ASSERT_EQ(old.state, PasswordKeyStore::State::Ready);
    ASSERT_FALSE(velbrin::testing::KeyringHasEntry(keyFolder));

    AccountTable table;
    EXPECT_EQ(Loaded(Keys(), table), kPassword);
    EXPECT_FALSE(QFile::exists(Keys().keyPath())) << "the key file stayed after the move";
    EXPECT_TRUE(QFile::exists(Keys().vaultMarkerPath()));
    const PasswordKeyVault::Reading moved = vault->read(keyFolder);
    ASSERT_EQ(moved.outcome, PasswordKeyVault::Outcome::Found);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(moved.key.data()), PasswordKey::Size),
              QByteArray(reinterpret_cast<const char*>(old.key.data()), PasswordKey::Size));
    EXPECT_TRUE(log.contains(QStringLiteral("데스크톱 키링으로 옮겼습니다")));
    // A later save keeps the same key: the next start still opens the password.
    SaveOne(Keys());
    AccountTable again;
    EXPECT_EQ(Loaded(Keys(), again), kPassword);
    EXPECT_FALSE(QFile::exists(Keys().keyPath()));
}

// A key that moved into the keyring and cannot come back from it: the password loads empty with its stored
// text kept, the reason is said, and no new key is made over it (not by a save, not by the key file).
struct LostKey {
    const char* name;
    std::function<bool(const QString&)> lose;
    const char* cause;
};

class KeyringKeyLost : public KeyringKey, public ::testing::WithParamInterface<LostKey> {};

TEST_P(KeyringKeyLost, IsRefusedAndSaidNeverTakenForAnEmptyPassword) {
    SaveOne(Keys());
    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    const QByteArray before = stored.readAll();
    stored.close();
    ASSERT_TRUE(GetParam().lose(keyFolder));

    for (const bool required : {false, true}) {
        AccountTable table;
        EXPECT_EQ(Loaded(Keys(true, required), table), QString());
        EXPECT_TRUE(HasUnreadablePassword(table, kId));
        EXPECT_TRUE(table.unreadableCause().contains(QString::fromUtf8(GetParam().cause)))
            << table.unreadableCause().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("아이디 %1 의 저장된 비밀번호를 읽을 수 없습니다").arg(kId)));
        // Another account added now would need a key: none is made beside the lost one.
        table.addRow({QStringLiteral("TRUE"), QStringLiteral("other"), QStringLiteral("pw"),
                      QStringLiteral("0"), QString()});
        EXPECT_THROW(SaveAccountList(table, path, Keys(true, required)), PasswordKeyError);
    }
    // Without the keyring (PasswordKey=file) the key file is no way around it either.
    EXPECT_EQ(Keys(false).Load().state, PasswordKeyStore::State::Refused);
    EXPECT_FALSE(QFile::exists(Keys().keyPath()));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), before) << "the stored password was rewritten";
}

INSTANTIATE_TEST_SUITE_P(
    Keyring, KeyringKeyLost,
    ::testing::Values(LostKey{"Deleted", &velbrin::testing::DeleteKeyringEntry, "no longer holds the key"},
                      // Locking lasts for the session: with-keyring runs this case on a bus of its own.
                      LostKey{"Locked", [](const QString&) { return velbrin::testing::LockKeyring(); },
                              "the keyring is locked"}),
    [](const ::testing::TestParamInfo<LostKey>& info) { return std::string(info.param.name); });

TEST_F(KeyringKey, ARequiredKeyringThatDoesNotAnswerIsAClearErrorNotTheFile) {
    PasswordKeyStore keys(keyFolder);
    keys.setVault(std::make_shared<keyring::KeyringVault>(false), true);
    try {
        keys.LoadOrCreate();
        ADD_FAILURE() << "a key was made";
    } catch (const PasswordKeyError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("no Secret Service")));
    }
    EXPECT_FALSE(QFile::exists(keys.keyPath()));
    // The same keyring under auto: the key file as without a keyring.
    keys.setVault(std::make_shared<keyring::KeyringVault>(false), false);
    keys.LoadOrCreate();
    EXPECT_TRUE(QFile::exists(keys.keyPath()));
    EXPECT_FALSE(QFile::exists(keys.vaultMarkerPath()));
}

TEST(KeyPlaceSetting, ReadsAutoFileAndKeyringAutoOtherwise) {
    QTemporaryDir dir;
    const struct {
        const char* text;
        keyring::KeyPlace place;
    } cases[] = {
        {"", keyring::KeyPlace::Auto},
        {"[Security]\nPasswordKey=auto\n", keyring::KeyPlace::Auto},
        {"[Security]\nPasswordKey=file\n", keyring::KeyPlace::File},
        {"[Security]\nPasswordKey= Keyring \n", keyring::KeyPlace::Keyring},
        {"[Security]\nPasswordKey=wallet\n", keyring::KeyPlace::Auto},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A file of its own per case: settings read moments ago from the same path may be served again.
        const QString ini = QDir(dir.path()).filePath(QStringLiteral("%1/Velbrin5.ini").arg(++n));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).path()));
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        EXPECT_EQ(keyring::ReadKeyPlaceSetting(ini), c.place) << c.text;
    }
    EXPECT_EQ(keyring::ChooseKeyPlace(keyring::KeyPlace::File).vault, nullptr);
    EXPECT_TRUE(keyring::ChooseKeyPlace(keyring::KeyPlace::Keyring).required);
}
