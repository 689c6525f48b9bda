// The key store's moves between its key file and a vault, with a vault in memory: a move cut short before
// the file went ends at the next read, and a vault that gives back another key never gets the file's place.
#include "session/PasswordKey.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <map>

using namespace velbrin;

namespace {

// Keeps keys by folder; `garble` gives back each key with its first byte changed.
struct MemoryVault : PasswordKeyVault {
    mutable std::map<QString, PasswordKey> keys;
    bool garble = false;
    Reading read(const QString& folder) const override {
        Reading reading;
        const auto found = keys.find(folder);
        if (found == keys.end()) return reading;
        reading.outcome = Outcome::Found;
        reading.key = found->second;
        if (garble) reading.key.data()[0] ^= 0xFF;
        return reading;
    }
    QString write(const QString& folder, const PasswordKey& key) const override {
        keys[folder] = key;
        return {};
    }
};

bool Same(const PasswordKey& a, const PasswordKey& b) {
    return std::memcmp(a.data(), b.data(), PasswordKey::Size) == 0;
}

}  // namespace

TEST(PasswordKeyVault, AMoveCutShortBeforeTheFileWentEndsAtTheNextRead) {
    QTemporaryDir dir;
    PasswordKeyStore keys(QDir(dir.path()).filePath(QStringLiteral("key")));
    const PasswordKey fileKey = keys.LoadOrCreate();
    auto vault = std::make_shared<MemoryVault>();
    vault->write(keys.folder(), fileKey);  // the keyring took it; the program ended before the file went
    keys.setVault(vault, false);

    const PasswordKeyStore::Lookup found = keys.Load();
    ASSERT_EQ(found.state, PasswordKeyStore::State::Ready);
    EXPECT_TRUE(Same(found.key, fileKey));
    EXPECT_FALSE(QFile::exists(keys.keyPath()));
    EXPECT_TRUE(QFile::exists(keys.vaultMarkerPath()));
}

TEST(PasswordKeyVault, AVaultThatGivesBackAnotherKeyLeavesTheKeyFileInPlace) {
    QTemporaryDir dir;
    velbrin::testing::LogCapture log;
    PasswordKeyStore keys(QDir(dir.path()).filePath(QStringLiteral("key")));
    const PasswordKey fileKey = keys.LoadOrCreate();
    auto vault = std::make_shared<MemoryVault>();
    vault->garble = true;
    keys.setVault(vault, false);

    const PasswordKeyStore::Lookup found = keys.Load();
    ASSERT_EQ(found.state, PasswordKeyStore::State::Ready);
    EXPECT_TRUE(Same(found.key, fileKey));
    EXPECT_TRUE(QFile::exists(keys.keyPath())) << "the key file went for a key the vault does not give back";
    EXPECT_FALSE(QFile::exists(keys.vaultMarkerPath()));
    EXPECT_TRUE(log.contains(QStringLiteral("another key was read back")));
}
