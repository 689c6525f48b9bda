#include "session/PasswordKey.h"

#include "common/FileWrite.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace velbrin {

namespace {

const QString kKeyFileName = QStringLiteral("password.key");

PasswordKeyStore::Lookup Refused(const QString& problem) {
    PasswordKeyStore::Lookup result;
    result.state = PasswordKeyStore::State::Refused;
    result.problem = problem;
    return result;
}

}  // namespace

PasswordKey::~PasswordKey() {
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

PasswordKeyStore::PasswordKeyStore(QString folder) : folder_(std::move(folder)) {}

QString PasswordKeyStore::DefaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Velbrin5"));
}

QString PasswordKeyStore::keyPath() const {
    return QDir(folder_).filePath(kKeyFileName);
}

#ifdef Q_OS_UNIX

PasswordKeyStore::Lookup PasswordKeyStore::Load() const {
    const QString path = keyPath();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return Refused(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Refused(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return Refused(path + QStringLiteral(": not a regular file"));
    if (st.st_uid != ::geteuid()) return Refused(path + QStringLiteral(": owned by another user"));
    if ((st.st_mode & 077) != 0)
        return Refused(path + QStringLiteral(": group or others may use it (mode %1, must be 600)")
                                  .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0')));
    if (st.st_size != PasswordKey::Size) return Refused(path + QStringLiteral(": not a key of this program"));
    Lookup result;
    qsizetype done = 0;
    while (done < PasswordKey::Size) {
        const ssize_t n = ::read(fd, result.key.data() + done, static_cast<size_t>(PasswordKey::Size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Refused(path + QStringLiteral(": cannot be read"));
        done += n;
    }
    result.state = State::Ready;
    return result;
}

#else

// Without POSIX ownership and modes the file is only read; its folder is the user's own.
PasswordKeyStore::Lookup PasswordKeyStore::Load() const {
    QFile file(keyPath());
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly))
        return Refused(keyPath() + QStringLiteral(": ") + file.errorString());
    const QByteArray bytes = file.readAll();
    if (bytes.size() != PasswordKey::Size)
        return Refused(keyPath() + QStringLiteral(": not a key of this program"));
    Lookup result;
    std::memcpy(result.key.data(), bytes.constData(), PasswordKey::Size);
    result.state = State::Ready;
    return result;
}

#endif

PasswordKey PasswordKeyStore::LoadOrCreate() const {
    Lookup found = Load();
    if (found.state == State::Ready) return found.key;
    if (found.state == State::Refused)
        throw PasswordKeyError(
            QStringLiteral("The password key cannot be used: %1").arg(found.problem).toStdString());

    const bool folderExisted = QDir(folder_).exists();
    if (!QDir().mkpath(folder_))
        throw PasswordKeyError(QStringLiteral("Cannot create the folder %1").arg(folder_).toStdString());
    if (!folderExisted)
        QFile::setPermissions(folder_,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    PasswordKey fresh;
    if (RAND_bytes(fresh.data(), PasswordKey::Size) != 1)
        throw PasswordKeyError("No random bytes for a new password key");
    QByteArray bytes(reinterpret_cast<const char*>(fresh.data()), PasswordKey::Size);
    try {
        CreatePrivateFile(keyPath(), bytes);
    } catch (const FileError&) {
        OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
        // Another copy of the program may have made it just now: use that one.
        found = Load();
        if (found.state == State::Ready) return found.key;
        throw;
    }
    OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    return fresh;
}

}  // namespace velbrin
