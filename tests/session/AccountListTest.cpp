// The account list file: passwords protected at rest, old clear files upgraded, unreadable passwords
// kept as they were stored, and no key ever made over them.
#include "common/FileWrite.h"
#include "session/AccountList.h"
#include "session/GridTextFile.h"
#include "session/ProtectedPassword.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velbrin;
using velbrin::testing::LogCapture;

namespace {

// Turns a UTF-8 literal into a QString, so Korean ids and passwords written in the source compare
// equal to what the list code returns.
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Each test gets a fresh temporary folder holding a "data" folder, the account file path made from
// it, and a key file beside it. Every save and load here uses `keys` unless a test builds its own
// store, and `log` collects what the code reports during the test.
struct AccountFile : ::testing::Test {
    QTemporaryDir dir;
    QString data = QDir(dir.path()).filePath(QStringLiteral("data"));
    QString path = AccountListPath(data);
    PasswordKeyStore keys{QDir(dir.path()).filePath(QStringLiteral("key"))};
    AccountTable table;
    LogCapture log;

    // The temporary folder exists but "data" does not, so it is made here; without it, saves would
    // fail the way the save into a missing folder fails in the last test.
    AccountFile() { QDir().mkpath(data); }
    // Builds a row in the table's five-column order: checked flag, id, password, login kind and an
    // empty remark.
    void Add(const char* id, const char* password, const char* kind) {
        table.addRow({S("TRUE"), S(id), S(password), S(kind), QString()});
    }
    // A file that cannot be opened reads as empty bytes, so a missing file shows up as a failed
    // comparison in the test, not as an error here.
    QByteArray Bytes() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Decodes the file as plain grid text without the key, so password cells appear exactly as
    // stored, whether protected or clear.
    GridRows FileRows() const { return DecodeGridText(Bytes()); }
    // Writes rows through the grid encoder and never through SaveAccountList, so tests can plant
    // clear passwords or another key's texts. If the open fails, ASSERT_TRUE only leaves this
    // helper.
    void WriteRows(const GridRows& rows) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(EncodeGridText(rows, AccountTable::ColumnCount));
    }
    // Checks the file's UTF-16 layout (low byte first, so "ab" becomes 61 00 62 00) and also
    // UTF-8, so a password counts as leaked in either encoding.
    static bool HoldsInClear(const QByteArray& bytes, const QString& secret) {
        QByteArray le;
        for (QChar c : secret)
            le.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
        return bytes.contains(le) || bytes.contains(secret.toUtf8());
    }
};

}  // namespace

TEST_F(AccountFile, SavedPasswordsAreProtectedAndLoadBack) {
    // The comma and quote force the cell to be quoted, which checks that quoting does not expose
    // the password.
    Add("alpha", "pa,ss\"word1", "1");
    Add("베타", "비밀번호2", "0");
    Add("gamma", "", "1");
    SaveAccountList(table, path, keys);

    EXPECT_TRUE(Bytes().startsWith(QByteArray("\xFF\xFE", 2)));
    // The parts "word1" and "비밀번호" are checked too, so no fragment of a password may appear in the
    // file.
    for (const char* secret : {"pa,ss\"word1", "비밀번호2", "word1", "비밀번호"})
        EXPECT_FALSE(HoldsInClear(Bytes(), S(secret))) << secret;
    const GridRows rows = FileRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(IsProtectedPassword(rows[0][AccountTable::AccountPassword]));
    EXPECT_TRUE(IsProtectedPassword(rows[1][AccountTable::AccountPassword]));
    // An empty password stays an empty cell and gets no protected text.
    EXPECT_EQ(rows[2][AccountTable::AccountPassword], QString());  // nothing to protect
    EXPECT_EQ(rows[1][AccountTable::AccountId], S("베타"));
    EXPECT_EQ(rows[1][AccountTable::LoginKind], S("0"));

    AccountTable loaded;
    // Loading with the same store turns the protected cells back into the original passwords, so
    // the whole table compares equal.
    ASSERT_TRUE(LoadAccountList(loaded, path, keys));
    EXPECT_EQ(loaded.rows(), table.rows());
    // A plain save and load reports nothing.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AccountFile, ClearPasswordOfAnOlderFileIsUsedAndProtectedAtOnce) {
    WriteRows({{S("TRUE"), S("old"), S("clear-pw"), S("1"), QString()},
               {S("TRUE"), S("empty"), QString(), S("0"), QString()}});
    // Loading a file that holds a clear password rewrites the file at once with that password
    // protected, while the table keeps the clear text for use.
    ASSERT_TRUE(LoadAccountList(table, path, keys));
    EXPECT_EQ(table.cell(AccountTable::AccountPassword, 0), S("clear-pw"));
    // the file no longer holds it in clear, without waiting for a save
    EXPECT_FALSE(HoldsInClear(Bytes(), S("clear-pw")));
    EXPECT_TRUE(IsProtectedPassword(FileRows()[0][AccountTable::AccountPassword]));
    EXPECT_EQ(FileRows()[1][AccountTable::AccountPassword], QString());
    // The fixture's key file did not exist before, so this load is what created the key.
    EXPECT_EQ(keys.Load().state, PasswordKeyStore::State::Ready);
    // Exactly one line is logged for the rewrite, not one line per account.
    EXPECT_EQ(log.texts(), QStringList{S("아이디 목록의 비밀번호를 암호화하여 다시 저장했습니다.")});

    AccountTable again;
    // A second load reads the now protected text back to the same password.
    ASSERT_TRUE(LoadAccountList(again, path, keys));
    EXPECT_EQ(again.rows(), table.rows());
}

TEST_F(AccountFile, ClearPasswordBesideOneOfAMissingKeyMakesNoKey) {
    // A password protected with a key that is gone waits for that key: a new key made now would leave it
    // unreadable for good, so the clear one is left for the next save.
    {
        // A second store whose key file sits beside the fixture's; the row saved with it holds
        // text that `keys` cannot open.
        PasswordKeyStore other{QDir(dir.path()).filePath(QStringLiteral("other-key"))};
        AccountTable before;
        before.addRow({S("TRUE"), S("kept"), S("secret"), S("1"), QString()});
        SaveAccountList(before, path, other);
    }
    GridRows rows = FileRows();
    // A clear row is appended after the other key's protected row, so the file mixes both.
    rows.push_back({S("TRUE"), S("old"), S("clear-pw"), S("1"), QString()});
    WriteRows(rows);
    ASSERT_TRUE(LoadAccountList(table, path, keys));
    // The load leaves `keys` without a key: making one here would strand the first row's password,
    // as the comment above explains.
    EXPECT_EQ(keys.Load().state, PasswordKeyStore::State::Missing);
    // The clear password is still given to the program in memory even though it was not protected.
    EXPECT_EQ(table.cell(AccountTable::AccountPassword, 1), S("clear-pw"));
}

TEST_F(AccountFile, PasswordOfAnotherKeyLoadsEmptyIsKeptAndMakesNoNewKey) {
    Add("alpha", "first", "1");
    Add("beta", "second", "0");
    SaveAccountList(table, path, keys);
    // Protected texts made with the fixture key, written back at the start of each case.
    const GridRows stored = FileRows();

    struct Case {
        const char* name;
        bool otherKeyExists;
    };
    // Two cases: the other store holds its own key, made by LoadOrCreate, or it has no key file at
    // all.
    for (const Case c : {Case{"another user's key", true}, Case{"no key at all", false}}) {
        SCOPED_TRACE(c.name);
        WriteRows(stored);
        QTemporaryDir otherDir;
        PasswordKeyStore other(QDir(otherDir.path()).filePath(QStringLiteral("k")));
        if (c.otherKeyExists) other.LoadOrCreate();
        QFile otherKey(other.keyPath());
        // The other key's bytes are recorded (empty when there is none) so the test can later
        // prove the save left them untouched.
        const QByteArray otherKeyBytes =
            otherKey.open(QIODevice::ReadOnly) ? otherKey.readAll() : QByteArray();
        otherKey.close();
        // Clears the log so only this load's messages are counted.
        log.clear();

        AccountTable loaded;
        ASSERT_TRUE(LoadAccountList(loaded, path, other));
        ASSERT_EQ(loaded.rowCount(), 2);
        // Passwords that the other key cannot open load as empty cells. The ids still load.
        EXPECT_EQ(loaded.cell(AccountTable::AccountPassword, 0), QString());
        EXPECT_EQ(loaded.cell(AccountTable::AccountPassword, 1), QString());
        EXPECT_EQ(loaded.cell(AccountTable::AccountId, 1), S("beta"));
        const QStringList lines = log.texts(0);
        // One message for each unreadable account, each naming its own id.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[0].contains(S("alpha")));
        EXPECT_TRUE(lines[0].contains(S("비밀번호를 다시 입력하세요")));
        EXPECT_TRUE(lines[1].contains(S("beta")));

        // Saving (here after a delete) writes the stored texts back unchanged and makes no key.
        loaded.deleteRow(0);
        SaveAccountList(loaded, path, other);
        const GridRows after = FileRows();
        ASSERT_EQ(after.size(), 1u);
        // The surviving row is written back with its original protected text, not emptied and not
        // protected again.
        EXPECT_EQ(after[0], stored[1]);
        EXPECT_EQ(other.Load().state,
                  c.otherKeyExists ? PasswordKeyStore::State::Ready : PasswordKeyStore::State::Missing);
        if (c.otherKeyExists) {
            ASSERT_TRUE(otherKey.open(QIODevice::ReadOnly));
            EXPECT_EQ(otherKey.readAll(), otherKeyBytes);
            otherKey.close();
        }
        // The stored text still opens with the key it was made with.
        AccountTable again;
        // The fixture key still opens the kept text, which shows that it passed through unchanged.
        ASSERT_TRUE(LoadAccountList(again, path, keys));
        EXPECT_EQ(again.cell(AccountTable::AccountPassword, 0), S("second"));
        // Stops after the first case that fails so the second case does not add follow-on
        // failures.
        if (HasFailure()) return;
    }
}

TEST_F(AccountFile, UnreadablePasswordGoesToItsOwnIdAndAnAddedAccountUsesTheUserKey) {
    // A protected marker followed by text that no key opens.
    WriteRows({{S("TRUE"), S("x"), ProtectedPasswordMarker() + S("AAAA"), S("1"), QString()}});
    ASSERT_TRUE(LoadAccountList(table, path, keys));
    EXPECT_EQ(table.cell(AccountTable::AccountPassword, 0), QString());
    // A new row with the same id and no password keeps its empty password; it does not inherit the
    // first row's stored text.
    Add("x", "", "0");        // same id, no password: stays empty
    Add("y", "new-pw", "1");  // a new account: protected with this user's key
    SaveAccountList(table, path, keys);
    const GridRows rows = FileRows();
    ASSERT_EQ(rows.size(), 3u);
    // The unreadable row is written back exactly as it was read.
    EXPECT_EQ(rows[0][AccountTable::AccountPassword], ProtectedPasswordMarker() + S("AAAA"));
    EXPECT_EQ(rows[1][AccountTable::AccountPassword], QString());
    // Only the new account's password is protected, and with this user's key.
    EXPECT_EQ(UnprotectPassword(rows[2][AccountTable::AccountPassword], keys.LoadOrCreate()), S("new-pw"));

    // Once its row is gone, the stored text is gone too.
    table.deleteRow(0);
    table.deleteRow(0);
    SaveAccountList(table, path, keys);
    // Adding "x" again after that save gives row 1, and it must not get back the dropped stored
    // text.
    Add("x", "", "1");
    SaveAccountList(table, path, keys);
    EXPECT_EQ(FileRows()[1][AccountTable::AccountPassword], QString());
}

TEST_F(AccountFile, RefusedKeyStopsTheSaveAndTheOldFileStays) {
    Add("alpha", "first", "1");
    SaveAccountList(table, path, keys);
    const QByteArray before = Bytes();
    // Puts mode 0644 on the key file; the test name shows the store then refuses the key.
    ASSERT_EQ(::chmod(QFile::encodeName(keys.keyPath()).constData(), 0644), 0);
    Add("beta", "second", "1");
    // The save throws before anything is written, so the file holds the earlier save byte for
    // byte.
    EXPECT_THROW(SaveAccountList(table, path, keys), PasswordKeyError);
    EXPECT_EQ(Bytes(), before);

    // Loading with that key file: the password is not readable, and the key file is left as it is.
    AccountTable loaded;
    ASSERT_TRUE(LoadAccountList(loaded, path, keys));
    EXPECT_EQ(loaded.cell(AccountTable::AccountPassword, 0), QString());
    EXPECT_TRUE(log.contains(S("비밀번호 키를 사용할 수 없습니다")));
    // Loading logs that the key is unusable but leaves the key file's mode as it found it.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keys.keyPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AccountFile, MissingFileGivesAnEmptyListAndAFailedWriteKeepsTheOldFile) {
    Add("stale", "pw", "1");
    // A failed load of a missing file returns false and clears the table, so the stale row is
    // gone.
    EXPECT_FALSE(LoadAccountList(table, QDir(dir.path()).filePath(QStringLiteral("none.txt")), keys));
    EXPECT_EQ(table.rowCount(), 0);

    Add("alpha", "first", "1");
    SaveAccountList(table, path, keys);
    const QByteArray before = Bytes();
    // A save into a folder that is gone fails and raises; nothing is half written anywhere.
    EXPECT_THROW(
        SaveAccountList(table, QDir(dir.path()).filePath(QStringLiteral("gone/naver_IdList.txt")), keys),
        FileError);
    // The failed save left the existing file untouched.
    EXPECT_EQ(Bytes(), before);
}

TEST(AccountTable, HasTheFiveColumnsOfTheList) {
    AccountTable table;
    const char* names[] = {"AccountChecked", "AccountId", "AccountPassword", "LoginKind", "AccountRemark"};
    const char* captions[] = {"선택", "아이디", "비밀번호", "로그인 구분", "비고2"};
    ASSERT_EQ(table.columnCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(table.columns()[static_cast<size_t>(i)].name, names[i]);
        EXPECT_EQ(table.columns()[static_cast<size_t>(i)].caption, QString::fromUtf8(captions[i]));
        // Every column is shown except the remark.
        EXPECT_EQ(table.columns()[static_cast<size_t>(i)].shown, i != AccountTable::AccountRemark);
    }
    EXPECT_EQ(AccountListFileName(), QStringLiteral("naver_IdList.txt"));
}
