// What the program writes is its user's alone: the data folder 0700, files 0600 under the usual mask,
// files of older versions tightened at start, a folder others may write in refused, and a root process
// never takes a system folder as its data folder.
#include "common/FileWrite.h"
#include "common/Log.h"
#include "common/PrivateFiles.h"
#include "tests/support/Umask.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velbrin;
using velbrin::testing::ModeOf;
using velbrin::testing::ScopedUmask;

namespace {

// Gives the permission bits of the path as ModeOf reports them for its encoded name.
int Mode(const QString& path) {
    return ModeOf(QFile::encodeName(path).constData());
}

// Creates a one-byte file, then sets its exact mode with chmod, which the umask does not limit.
void Make(const QString& path, int mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)), 0);
}

TEST(PrivateFiles, TheOneWriterMakesFilesOnlyTheirOwnerReads) {
    // Under mask 022 a new file would usually be 0644, so 0600 shows that the writer sets the mode
    // itself.
    const ScopedUmask mask(022);
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("naver_IdList.txt"));
    WriteFileAtomically(fresh, "ids");
    EXPECT_EQ(Mode(fresh), 0600);
    const QString older = dir.filePath(QStringLiteral("export.csv"));
    Make(older, 0644);
    // The existing 0644 file is tightened to 0600 when it is written.
    WriteTextFile(older, QStringLiteral("rows"));
    EXPECT_EQ(Mode(older), 0600);
}

TEST(PrivateFiles, LogFilesAreCreatedPrivate) {
    const ScopedUmask mask(022);
    QTemporaryDir dir;
    ActivityLog& log = ActivityLog::instance();
    log.setFileFolder(dir.path());
    log.setFileOption(true);
    logw(QStringLiteral("customer 1234567"), 0);
    log.setFileOption(false);
    log.setFileFolder(QString());
    EXPECT_EQ(Mode(dir.filePath(LogFileName(0))), 0600);
}

TEST(PrivateFiles, ANewDataFolderIsPrivate) {
    const ScopedUmask mask(0);
    // With mask 0 the folder could be open to all, so 0700 comes from SecureDataFolder itself; a
    // folder it has just made adds nothing to the count.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data/Velbrin5"));
    const PrivateFolder made = SecureDataFolder(folder);
    EXPECT_TRUE(made.error.isEmpty()) << made.error.toStdString();
    EXPECT_EQ(Mode(folder), 0700);
    EXPECT_EQ(made.tightened, 0);
}

TEST(PrivateFiles, FilesOfOlderVersionsAreTightenedOnce) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/CONF")));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    Make(folder + QStringLiteral("/naver_IdList.txt"), 0644);
    Make(folder + QStringLiteral("/CONF/id_gorupList.txt"), 0664);
    Make(folder + QStringLiteral("/Velbrin5"), 0755);  // a portable install's program stays runnable
    Make(folder + QStringLiteral("/log0.txt"), 0600);  // already private: not counted
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/hostname"), folder + QStringLiteral("/link")));

    // Four entries count: the two 0644/0664 files, the 0755 program and CONF. The data folder
    // itself also goes to 0700 but is not counted, and the 0600 log is left out.
    const PrivateFolder first = SecureDataFolder(folder);
    EXPECT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    EXPECT_EQ(first.tightened, 4);  // two files, the program and CONF
    EXPECT_EQ(Mode(folder), 0700);
    EXPECT_EQ(Mode(folder + QStringLiteral("/naver_IdList.txt")), 0600);
    EXPECT_EQ(Mode(folder + QStringLiteral("/CONF/id_gorupList.txt")), 0600);
    EXPECT_EQ(Mode(folder + QStringLiteral("/CONF")), 0700);
    // The owner keeps execute permission, so 0755 becomes 0700 and not 0600.
    EXPECT_EQ(Mode(folder + QStringLiteral("/Velbrin5")), 0700);
    EXPECT_EQ(Mode(QStringLiteral("/etc/hostname")) & 044, 044);  // a link's target is not ours to change
    // A second pass finds nothing left to change.
    EXPECT_EQ(SecureDataFolder(folder).tightened, 0);
    EXPECT_TRUE(TightenedFilesLine(4, folder).contains(QStringLiteral("4")));
}

TEST(PrivateFiles, AFolderOthersMayWriteInIsRefused) {
    // Each mode lets the group or others write: 0770 through the group bit, 01777 even with the
    // sticky bit set.
    for (const int mode : {0777, 0770, 01777, 0722}) {
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(mode)), 0);
        Make(folder + QStringLiteral("/naver_IdList.txt"), 0644);
        const PrivateFolder checked = SecureDataFolder(folder);
        EXPECT_TRUE(checked.error.contains(QStringLiteral("other users may write")))
            << checked.error.toStdString();
        EXPECT_EQ(Mode(folder), mode);  // left as it was, files too
        EXPECT_EQ(Mode(folder + QStringLiteral("/naver_IdList.txt")), 0644);
    }
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    Make(notAFolder, 0600);
    // A path that is a plain file is refused as well.
    EXPECT_FALSE(SecureDataFolder(notAFolder).error.isEmpty());
}

TEST(PrivateFiles, ARootProcessNeverTakesASystemFolder) {
    for (const char* path : {"/", "/usr/bin", "/usr/local/bin", "/bin", "/opt/velbrin", "/etc"})
        EXPECT_TRUE(IsSystemFolder(QString::fromLatin1(path))) << path;
    QTemporaryDir dir;
    EXPECT_FALSE(IsSystemFolder(dir.path()));
    EXPECT_FALSE(IsSystemFolder(QStringLiteral("/home/user/Velbrin5")));
    // "/usrx" only starts with the letters of "/usr", and that is not enough to make it a system
    // folder.
    EXPECT_FALSE(IsSystemFolder(QStringLiteral("/usrx")));
    EXPECT_TRUE(TakesExecutableFolder(dir.path()));                   // a portable install
    EXPECT_FALSE(TakesExecutableFolder(QStringLiteral("/usr/bin")));  // root may write there, and does not
}

}  // namespace
