/*
 * Finds, moves and creates the per-folder password key. Load reads the key file through LoadFile.
 * On POSIX, LoadFile refuses anything that is not a regular file of the effective user, with no
 * group or other mode bits and exactly PasswordKey::Size bytes. When a vault is set, Load prefers
 * it, moves a key file still found into it through MoveIntoVault, and uses the marker file to tell
 * a moved key from a first start. LoadOrCreate calls Load and makes a fresh random key only when
 * the state is Missing. It tries the vault first and falls back to a key file unless the vault is
 * required.
 */
#include "session/PasswordKey.h"

#include "common/FileWrite.h"
#include "common/Log.h"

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
// The marker holds no secret; Load only checks whether it exists, and StoreInVault writes it only
// after the vault gave the key back.
const QString kVaultMarkerName = QStringLiteral("password.key.keyring");

// CRYPTO_memcmp compares all Size bytes in constant time rather than stopping at the first byte
// that differs.
bool SameKey(const PasswordKey& a, const PasswordKey& b) {
    return CRYPTO_memcmp(a.data(), b.data(), PasswordKey::Size) == 0;
}

// The key of a Refused lookup is left default-constructed, so callers must look at state before
// using key.
PasswordKeyStore::Lookup Refused(const QString& problem) {
    PasswordKeyStore::Lookup result;
    result.state = PasswordKeyStore::State::Refused;
    result.problem = problem;
    return result;
}

}  // namespace

// Each PasswordKey clears its own bytes with OPENSSL_cleanse when destroyed, including the copies
// held in Lookup and Reading values.
PasswordKey::~PasswordKey() {
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

PasswordKeyStore::PasswordKeyStore(QString folder) : folder_(std::move(folder)) {}

// vaultRequired_ is forced to false when the vault is null, so setVault(nullptr, true) acts as
// having no vault at all.
void PasswordKeyStore::setVault(std::shared_ptr<const PasswordKeyVault> vault, bool required) {
    vault_ = std::move(vault);
    vaultRequired_ = vault_ && required;
}

QString PasswordKeyStore::DefaultFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Velbrin5"));
}

QString PasswordKeyStore::keyPath() const {
    return QDir(folder_).filePath(kKeyFileName);
}

QString PasswordKeyStore::vaultMarkerPath() const {
    return QDir(folder_).filePath(kVaultMarkerName);
}

#ifdef Q_OS_UNIX

// O_NOFOLLOW makes a symbolic link at keyPath fail instead of being followed, and fstat runs on
// the same descriptor, so the file checked is the file read. Only ENOENT gives Missing, which is
// the default Lookup; any other open error is Refused with the system's message.
PasswordKeyStore::Lookup PasswordKeyStore::LoadFile() const {
    const QString path = keyPath();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        return Refused(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Closes the descriptor on every return below.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return Refused(path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) return Refused(path + QStringLiteral(": not a regular file"));
    if (st.st_uid != ::geteuid()) return Refused(path + QStringLiteral(": owned by another user"));
    // Example: mode 0640 gives 0640 & 077 = 040, so the file is refused and the message shows
    // "640".
    if ((st.st_mode & 077) != 0)
        return Refused(path + QStringLiteral(": group or others may use it (mode %1, must be 600)")
                                  .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0')));
    if (st.st_size != PasswordKey::Size) return Refused(path + QStringLiteral(": not a key of this program"));
    Lookup result;
    qsizetype done = 0;
    // A read may return fewer bytes than asked, so the loop resumes at done. EINTR is retried, and
    // a return of 0 (the file ended before Size bytes) is Refused.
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
PasswordKeyStore::Lookup PasswordKeyStore::LoadFile() const {
    // Without POSIX checks, a missing file is Missing, and a readable file of any length other
    // than Size is Refused.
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

PasswordKeyStore::Lookup PasswordKeyStore::Load() const {
    // The marker is checked before anything else so that a key known to have moved is never
    // reported as Missing, which would let LoadOrCreate make a new key over it.
    const bool moved = QFile::exists(vaultMarkerPath());
    // Without a vault the file decides. The one exception is a missing file beside a marker: that
    // key lives in a vault this run does not use.
    if (!vault_) {
        Lookup file = LoadFile();
        if (file.state == State::Missing && moved)
            return Refused(
                QStringLiteral("the key was moved into the desktop's keyring (%1), which this start "
                               "does not use ([Security] PasswordKey)")
                    .arg(vaultMarkerPath()));
        return file;
    }
    PasswordKeyVault::Reading kept = vault_->read(folder_);
    switch (kept.outcome) {
        case PasswordKeyVault::Outcome::Found: {
            Lookup result;
            result.state = State::Ready;
            result.key = kept.key;
            // A move that ended before its file went: the file goes once it holds the same key.
            const Lookup file = LoadFile();
            // The file is removed only when it holds exactly the vault's key. A file with a
            // different key stays where it is.
            if (file.state == State::Ready && SameKey(file.key, kept.key)) QFile::remove(keyPath());
            // Restores a missing marker so that a later vault failure is not taken for a first
            // start; its returned problem is not looked at here.
            if (!moved) WriteVaultMarker();
            return result;
        }
        case PasswordKeyVault::Outcome::Failed:
            // A key that never moved is still its file's, unless only the keyring may hold it.
            if (!moved && !vaultRequired_) return LoadFile();
            return Refused(QStringLiteral("the desktop's keyring cannot give the key: %1").arg(kept.problem));
        case PasswordKeyVault::Outcome::Absent:
            break;
    }
    // Absent together with a marker means the vault lost a key it once held. Returning Missing
    // instead would let LoadOrCreate make a key that cannot open the stored passwords.
    if (moved)
        return Refused(
            QStringLiteral("the desktop's keyring no longer holds the key that was moved there (%1)")
                .arg(vaultMarkerPath()));
    // Absent without a marker is the vault's first use. A Ready file key is moved in, and the
    // file's lookup is returned whether or not the move worked.
    Lookup file = LoadFile();
    if (file.state == State::Ready) MoveIntoVault(file.key);
    return file;
}

// The vault is written, read back, compared, and only then marked, so a marker never claims a key
// the vault does not give. The first problem ends the chain. vault_ must be non-null; both callers
// run only with a vault.
QString PasswordKeyStore::StoreInVault(const PasswordKey& key) const {
    if (const QString problem = vault_->write(folder_, key); !problem.isEmpty()) return problem;
    const PasswordKeyVault::Reading back = vault_->read(folder_);
    if (back.outcome != PasswordKeyVault::Outcome::Found)
        return QStringLiteral("the key could not be read back");
    if (!SameKey(back.key, key)) return QStringLiteral("another key was read back");
    return WriteVaultMarker();
}

// The result of mkpath is not checked here; any std::exception from writing becomes the returned
// text, and an empty result means the marker was written.
QString PasswordKeyStore::WriteVaultMarker() const {
    try {
        QDir().mkpath(folder_);
        WriteFileAtomically(
            vaultMarkerPath(),
            QByteArrayLiteral("The password key of this folder lives in the desktop's keyring.\n"));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The key file is removed only after StoreInVault succeeded in every step. On any problem the file
// stays the key's home and a warning is logged.
void PasswordKeyStore::MoveIntoVault(const PasswordKey& key) const {
    const QString problem = StoreInVault(key);
    if (!problem.isEmpty()) {
        logw(QStringLiteral("비밀번호 키를 데스크톱 키링으로 옮기지 못해 키 파일을 계속 사용합니다: %1")
                 .arg(problem),
             LogChannel::Main);
        return;
    }
    QFile::remove(keyPath());
    logw(QStringLiteral("비밀번호 키를 키 파일에서 데스크톱 키링으로 옮겼습니다."), LogChannel::Main);
}

PasswordKey PasswordKeyStore::LoadOrCreate() const {
    Lookup found = Load();
    // Only Missing goes on to create a key. Refused throws, so an existing key that cannot be used
    // is never overwritten.
    if (found.state == State::Ready) return found.key;
    if (found.state == State::Refused)
        throw PasswordKeyError(
            QStringLiteral("The password key cannot be used: %1").arg(found.problem).toStdString());

    // On success the key lives only in the vault and no file is written. When the vault is not
    // required, a failure falls through to a key file holding a different fresh key.
    if (vault_) {
        PasswordKey fresh;
        if (RAND_bytes(fresh.data(), PasswordKey::Size) != 1)
            throw PasswordKeyError("No random bytes for a new password key");
        const QString problem = StoreInVault(fresh);
        if (problem.isEmpty()) return fresh;
        if (vaultRequired_)
            throw PasswordKeyError(QStringLiteral("The desktop's keyring did not take the password key: %1")
                                       .arg(problem)
                                       .toStdString());
        logw(QStringLiteral("데스크톱 키링에 비밀번호 키를 저장하지 못해 키 파일을 사용합니다: %1")
                 .arg(problem),
             LogChannel::Main);
    }

    // Owner-only permissions are set only on a folder this call created; an existing folder keeps
    // its mode.
    const bool folderExisted = QDir(folder_).exists();
    if (!QDir().mkpath(folder_))
        throw PasswordKeyError(QStringLiteral("Cannot create the folder %1").arg(folder_).toStdString());
    if (!folderExisted)
        QFile::setPermissions(folder_,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    PasswordKey fresh;
    if (RAND_bytes(fresh.data(), PasswordKey::Size) != 1)
        throw PasswordKeyError("No random bytes for a new password key");
    // This copy of the key is cleansed on both the success path and the error path.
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
