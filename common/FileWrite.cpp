/*
 * Saves, creates and reads the program's files. WriteFileAtomically replaces a file through a
 * committed temporary copy, and WriteTextFile adds CR LF and UTF-8 on top of it. ReadTextFile
 * passes the bytes it read to DecodeText, which picks their encoding. On Unix, CreatePrivateFile
 * writes and syncs a 0600 temporary, then hard-links it to the target, so the name appears only
 * when the file is complete and never over an existing one. Every failure raises FileError
 * carrying the path and the system's reason.
 */
#include "common/FileWrite.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#endif

namespace velbrin {

void WriteFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);  // temporary file in the same folder, renamed over the target on commit
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()).toStdString());
#ifdef Q_OS_UNIX
    // Only the user reads what the program keeps (ids, customer numbers, keywords, bids): the file gets
    // mode 0600 before a byte is in it, whatever the process's mask would give it.
    if (::fchmod(file.handle(), 0600) != 0)
        throw FileError(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                            .toStdString());
#endif
    // A short write or a failed commit throws; the uncommitted QSaveFile is discarded, leaving the
    // target as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()).toStdString());
}

void WriteTextFile(const QString& path, const QString& text) {
    WriteFileAtomically(path, (text + QStringLiteral("\r\n")).toUtf8());
}

QString DecodeText(const QByteArray& bytes) {
    // A byte-order mark decides outright; otherwise a stateless UTF-8 decode is tried and its
    // error flag checked.
    if (auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*bom);
        return decoder.decode(bytes);
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    // Bytes invalid as UTF-8 are tried as CP949. If that codec is missing or also fails, the UTF-8
    // result with replacement characters is returned.
    QStringDecoder korean("CP949");
    if (korean.isValid()) {
        QString decoded = korean.decode(bytes);
        if (!korean.hasError()) return decoded;
    }
    return text;
}

QString ReadTextFile(const QString& path, bool* ok) {
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    // ok reports only whether the file opened; an empty file and an unreadable one both give empty
    // text and are told apart by ok.
    if (ok) *ok = opened;
    return opened ? DecodeText(file.readAll()) : QString();
}

}  // namespace velbrin

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>

namespace velbrin {

namespace {

[[noreturn]] void ThrowCreateError(const QString& path, int error) {
    throw FileError(QStringLiteral("Cannot create file \"%1\". %2")
                        .arg(path, QString::fromLocal8Bit(std::strerror(error)))
                        .toStdString());
}

// Fallback where hard links are not supported: an exclusive create, written directly.
void CreateExclusively(const QString& path, const QByteArray& bytes) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL refuses an existing target and O_NOFOLLOW a symbolic link in its place; mode 0600
    // applies as the file is created.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) ThrowCreateError(path, errno);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // A write interrupted by a signal is retried; a zero or failed write removes the partial
        // file and throws.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(name.constData());
            ThrowCreateError(path, error);
        }
        done += n;
    }
    const bool synced = ::fsync(fd) == 0;
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(fd);
    if (!synced) {
        ::unlink(name.constData());
        ThrowCreateError(path, error);
    }
}

}  // namespace

void CreatePrivateFile(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".private-XXXXXX")));  // mode 0600
    if (!temp.open())
        throw FileError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, temp.errorString()).toStdString());
    // The bytes are synced before the link, so the target's name is only ever joined to data
    // already on disk.
    if (::fchmod(temp.handle(), 0600) != 0 || temp.write(bytes) != bytes.size() || !temp.flush() ||
        ::fsync(temp.handle()) != 0)
        ThrowCreateError(path, errno);
    // link() fails when the target exists, so an existing file is never replaced.
    if (::link(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) == 0)
        return;
    // Any error but EEXIST, such as a file system without hard links, falls back to the exclusive
    // create. The temporary name is removed at scope exit either way, which leaves a linked target
    // intact.
    const int error = errno;
    if (error == EEXIST) ThrowCreateError(path, error);
    CreateExclusively(path, bytes);
}

}  // namespace velbrin

#else

namespace velbrin {

// NewOnly refuses an existing file; owner-only permissions are set after creation, and a failed
// write removes the new file.
void CreatePrivateFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw FileError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()).toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.remove();
        throw FileError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(path, file.errorString()).toStdString());
    }
}

}  // namespace velbrin

#endif
