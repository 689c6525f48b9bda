/*
 * Decides where data may live and keeps it private. On Unix the data folder is made or checked by
 * lstat, owner and mode, and then each regular file and folder under it loses its group and other
 * permissions. On other platforms the folder is only created. IsSystemFolder and RunningAsRoot
 * feed TakesExecutableFolder.
 */
#include "common/PrivateFiles.h"

#include "common/DataFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace velbrin {

bool IsSystemFolder(const QString& folder) {
    static const QStringList kSystem = {
        QStringLiteral("/bin"),   QStringLiteral("/sbin"), QStringLiteral("/lib"), QStringLiteral("/lib32"),
        QStringLiteral("/lib64"), QStringLiteral("/usr"),  QStringLiteral("/etc"), QStringLiteral("/opt"),
        QStringLiteral("/boot"),  QStringLiteral("/var"),  QStringLiteral("/srv"), QStringLiteral("/snap"),
        QStringLiteral("/dev"),   QStringLiteral("/proc"), QStringLiteral("/sys"),
    };
    // The path is made absolute against the current folder and cleaned as text, without resolving
    // links. The slash added below keeps "/usrdata" from matching "/usr", while "/usr/local/bin"
    // still matches.
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (path == QLatin1String("/")) return true;
    for (const QString& root : kSystem)
        if (path == root || path.startsWith(root + QLatin1Char('/'))) return true;
    return false;
}

bool TakesExecutableFolder(const QString& exeFolder) {
    return FolderWritable(exeFolder) && !(RunningAsRoot() && IsSystemFolder(exeFolder));
}

QString TightenedFilesLine(int count, const QString& folder) {
    return QStringLiteral(
               "데이터 폴더 권한 정리: 다른 사용자가 읽을 수 있던 파일 %1개를 소유자 전용으로 "
               "바꿨습니다 [%2]")
        .arg(count)
        .arg(folder);
}

#ifdef Q_OS_UNIX

bool RunningAsRoot() {
    return ::geteuid() == 0;
}

namespace {

QString Errno() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Takes the permissions of group and others away; true when there were any.
bool Tighten(const QByteArray& path, const struct stat& st) {
    // Only entries owned by the effective user that have some group or other bit are changed. The
    // 07700 mask keeps the owner bits and the setuid, setgid and sticky bits, so 0755 becomes 0700
    // and 0644 becomes 0600.
    if ((st.st_mode & 077) == 0 || st.st_uid != ::geteuid()) return false;
    return ::chmod(path.constData(), st.st_mode & 07700) == 0;
}

}  // namespace

PrivateFolder SecureDataFolder(const QString& folder) {
    PrivateFolder result;
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    // lstat is used rather than stat, so a link standing where the folder should be fails the
    // folder test below instead of being followed.
    if (::lstat(name.constData(), &st) != 0) {
        // A new folder is private from the start, whatever the process's mask made of it.
        if (!QDir().mkpath(folder) || ::chmod(name.constData(), 0700) != 0 ||
            ::lstat(name.constData(), &st) != 0) {
            result.error = QStringLiteral("cannot create the data folder %1: %2").arg(folder, Errno());
            return result;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        result.error = QStringLiteral("the data folder %1 is not a folder").arg(folder);
        return result;
    }
    if (st.st_uid != ::geteuid()) {
        result.error = QStringLiteral("the data folder %1 belongs to another user").arg(folder);
        return result;
    }
    // Group or other write access makes the folder unusable rather than being removed. The mode is
    // shown as four octal digits, such as 0777.
    if (st.st_mode & 022) {
        result.error = QStringLiteral("other users may write in the data folder %1 (mode %2): make it 0700")
                           .arg(folder)
                           .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return result;
    }
    // Any remaining difference from 0700, such as 0750 or 0711, is narrowed to exactly 0700.
    if ((st.st_mode & 07777) != 0700 && ::chmod(name.constData(), 0700) != 0) {
        result.error = QStringLiteral("cannot make the data folder %1 private: %2").arg(folder, Errno());
        return result;
    }
    // Links are not followed: what they point at is not the program's.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat entry {};
        // Entries that vanish or cannot be examined are skipped, and sockets, pipes and devices
        // keep their mode.
        if (::lstat(path.constData(), &entry) != 0 || S_ISLNK(entry.st_mode)) continue;
        if ((S_ISREG(entry.st_mode) || S_ISDIR(entry.st_mode)) && Tighten(path, entry)) ++result.tightened;
    }
    return result;
}

void CreatePrivateIfMissing(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

#else

bool RunningAsRoot() {
    return false;
}

// No permission checks are made here: tightened stays 0, and only creating the folder can fail.
PrivateFolder SecureDataFolder(const QString& folder) {
    PrivateFolder result;
    if (!QDir().mkpath(folder)) result.error = QStringLiteral("cannot create the data folder ") + folder;
    return result;
}

void CreatePrivateIfMissing(const QString&) {}

#endif

}  // namespace velbrin
