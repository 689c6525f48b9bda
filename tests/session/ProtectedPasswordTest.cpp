// Stored passwords: the cipher form and the per-user key file.
#include "session/PasswordKey.h"
#include "session/ProtectedPassword.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

using namespace velbrin;

namespace {

struct KeyFolder : ::testing::Test {
    QTemporaryDir dir;
    PasswordKeyStore store{QDir(dir.path()).filePath(QStringLiteral("config/Velbrin5"))};
    PasswordKey key = store.LoadOrCreate();

    static QByteArray Blob(const QString& cell) {
        return QByteArray::fromBase64(cell.mid(ProtectedPasswordMarker().size()).toLatin1());
    }
    static QString Cell(const QByteArray& blob) {
        return ProtectedPasswordMarker() + QString::fromLatin1(blob.toBase64());
    }
    QByteArray FileBytes() const {
        QFile f(store.keyPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

}  // namespace

TEST_F(KeyFolder, RoundTripOfAnyPassword) {
    const QString passwords[] = {QStringLiteral("secret"), QString(), QStringLiteral("비밀번호!"),
                                 QStringLiteral("a,b\"c|d\r\n</script>\\"), QString(500, QLatin1Char('x'))};
    for (const QString& password : passwords) {
        const QString cell = ProtectPassword(password, key);
        EXPECT_TRUE(IsProtectedPassword(cell));
        EXPECT_FALSE(cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
                     cell.contains(QLatin1Char('|')));
        if (!password.isEmpty()) {
            EXPECT_FALSE(cell.contains(password));
        }
        const auto back = UnprotectPassword(cell, key);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, password);
    }
}

TEST_F(KeyFolder, EveryValueGetsAFreshNonce) {
    QSet<QString> cells;
    QSet<QByteArray> nonces;
    for (int i = 0; i < 200; ++i) {
        const QString cell = ProtectPassword(QStringLiteral("same"), key);
        cells.insert(cell);
        nonces.insert(Blob(cell).left(12));
    }
    EXPECT_EQ(cells.size(), 200);
    EXPECT_EQ(nonces.size(), 200);
}

TEST_F(KeyFolder, AnyChangeIsDetected) {
    const QString cell = ProtectPassword(QStringLiteral("secret"), key);
    const QByteArray blob = Blob(cell);
    ASSERT_EQ(blob.size(), 12 + 6 + 16);
    for (qsizetype i = 0; i < blob.size(); ++i) {
        QByteArray changed = blob;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_FALSE(UnprotectPassword(Cell(changed), key).has_value()) << "byte " << i;
    }
    const QString damaged[] = {Cell(blob.left(blob.size() - 1)),
                               Cell(blob.left(20)),
                               Cell(QByteArray()),
                               ProtectedPasswordMarker() + QStringLiteral("not base64 !!"),
                               cell + QStringLiteral("AA"),
                               QStringLiteral("secret")};
    for (const QString& c : damaged) EXPECT_FALSE(UnprotectPassword(c, key).has_value()) << c.toStdString();

    PasswordKey other;
    other.data()[0] = 1;
    EXPECT_FALSE(UnprotectPassword(cell, other).has_value());
}

TEST_F(KeyFolder, KeyFileIsPrivateAndKept) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(store.keyPath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, PasswordKey::Size);
    ASSERT_EQ(::stat(QFile::encodeName(store.folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // a folder this program made is the user's alone

    const QByteArray before = FileBytes();
    const PasswordKey again = store.LoadOrCreate();
    EXPECT_EQ(FileBytes(), before);
    const QString cell = ProtectPassword(QStringLiteral("p"), key);
    EXPECT_EQ(UnprotectPassword(cell, again), QStringLiteral("p"));
    EXPECT_EQ(PasswordKeyStore(store.folder()).Load().state, PasswordKeyStore::State::Ready);
}

TEST_F(KeyFolder, UnsafeOrForeignKeyFilesAreRefusedAndNeverReplaced) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> spoil;
    };
    const Case cases[] = {
        {"readable by group", [](const QString& p) { ::chmod(QFile::encodeName(p).constData(), 0640); }},
        {"readable by others", [](const QString& p) { ::chmod(QFile::encodeName(p).constData(), 0604); }},
        {"wrong size",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("x");
         }},
        {"a link",
         [](const QString& p) {
             const QByteArray target = QFile::encodeName(p + QStringLiteral(".real"));
             ASSERT_EQ(::rename(QFile::encodeName(p).constData(), target.constData()), 0);
             ASSERT_EQ(::symlink(target.constData(), QFile::encodeName(p).constData()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        PasswordKeyStore keys(folder.path());
        keys.LoadOrCreate();
        c.spoil(keys.keyPath());
        QFile file(keys.keyPath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray spoiled = file.readAll();
        file.close();

        const auto found = keys.Load();
        EXPECT_EQ(found.state, PasswordKeyStore::State::Refused);
        EXPECT_TRUE(found.problem.contains(keys.keyPath()));
        EXPECT_THROW(keys.LoadOrCreate(), PasswordKeyError);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), spoiled);  // not replaced
    }
}

TEST_F(KeyFolder, KeyOwnedByAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    ASSERT_EQ(::chown(QFile::encodeName(store.keyPath()).constData(), 65534, 65534), 0);
    const auto found = PasswordKeyStore(store.folder()).Load();
    EXPECT_EQ(found.state, PasswordKeyStore::State::Refused);
    EXPECT_TRUE(found.problem.contains(QStringLiteral("another user")));
    EXPECT_THROW(store.LoadOrCreate(), PasswordKeyError);
}

TEST(PasswordKeyStore, NothingIsMadeByLoadingAndTheDefaultFollowsXdgConfigHome) {
    QTemporaryDir dir;
    PasswordKeyStore keys(QDir(dir.path()).filePath(QStringLiteral("none")));
    EXPECT_EQ(keys.Load().state, PasswordKeyStore::State::Missing);
    EXPECT_FALSE(QDir(keys.folder()).exists());

    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    EXPECT_EQ(PasswordKeyStore::DefaultFolder(), QDir(dir.path()).filePath(QStringLiteral("Velbrin5")));
    if (saved.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}
