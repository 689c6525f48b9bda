/*
 * Manages a download file that sits beside its target until it replaces it. The caller calls open
 * to create it under a hidden random name ".TARGET.<16 hex>.download", writes through file(), and
 * then calls prepare, which flushes, syncs on Unix, sets permissions and closes. replaceTarget
 * then renames the file over the target. The destructor removes the file unless that rename
 * succeeded, and RemoveAbandoned deletes older files that match the same name pattern.
 */
#include "launcher/StagedFile.h"

#include "launcher/InstalledRelease.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#include <cerrno>
#endif

namespace velbrin::launcher {

namespace {

// The path is converted to the platform's native form: a wide string on Windows, and Qt's
// file-name encoding elsewhere, so non-ASCII names survive.
std::filesystem::path NativePath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace

StagedFile::~StagedFile() {
    // Nothing is removed once the file has become the target, or when open failed and cleared the
    // name.
    if (committed_ || file_.fileName().isEmpty()) return;
    file_.close();
    QFile::remove(file_.fileName());
}

void StagedFile::RemoveAbandoned(const QString& target) {
    const QFileInfo info(target);
    // For target "app.exe" this matches ".app.exe.0123456789abcdef.download", and escaping keeps
    // the dots of the name literal.
    const QRegularExpression staged(QLatin1String("^\\.") + QRegularExpression::escape(info.fileName()) +
                                    QLatin1String("\\.[0-9a-f]{16}\\.download$"));
    // Against the file system's own times, not the program's clock.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QDir folder = info.dir();
    // QDir::Hidden is needed because staged names start with a dot, which Unix treats as hidden.
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        if (staged.match(file.fileName()).hasMatch() && file.lastModified().toUTC() < before)
            QFile::remove(file.absoluteFilePath());
}

bool StagedFile::open(QString* error) {
    const QFileInfo target(target_);
    for (int attempt = 0; attempt < 16; ++attempt) {
        // A random 64-bit value is written as 16 lower-case hex digits padded with zeros, which is
        // the form RemoveAbandoned matches.
        const QString name = QStringLiteral(".%1.%2.download")
                                 .arg(target.fileName())
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        file_.setFileName(target.dir().filePath(name));
        // NewOnly: never an existing file or a link someone put under this name.
        if (file_.open(QIODevice::ReadWrite | QIODevice::NewOnly)) return true;
        // When the name is already taken, another random name is tried, for up to 16 attempts in
        // all.
        if (file_.exists()) continue;
        *error =
            QStringLiteral("cannot create ") + file_.fileName() + QStringLiteral(": ") + file_.errorString();
        // Clearing the name keeps the destructor from removing a file this object did not create.
        file_.setFileName(QString());
        return false;
    }
    *error = QStringLiteral("cannot create a new file in ") + target.absolutePath();
    file_.setFileName(QString());
    return false;
}

bool StagedFile::prepare(QString* error) {
    bool written = file_.flush();
    // Flush reports a full disk as a ResourceError.
    bool diskFull = file_.error() == QFileDevice::ResourceError;
#ifdef Q_OS_UNIX
    // fsync forces the bytes to storage before the rename makes them the program, and errno is
    // read right after the failed call.
    if (written && ::fsync(file_.handle()) != 0) {
        written = false;
        diskFull = errno == ENOSPC;
    }
#endif
    // The permissions amount to 0755: the owner may read, write and run the file, and the group
    // and others may read and run it.
    written = written &&
              file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                   QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                   QFileDevice::ExeOther);
    // The error text is taken before close, so it still describes the failure above.
    const QString errorText = file_.errorString();
    file_.close();
    if (!written) {
        *error = WriteFailure(file_.fileName(), errorText, diskFull);
        return false;
    }
    return true;
}

bool StagedFile::replaceTarget(QString* error) {
    std::error_code failure;
    // std::filesystem::rename replaces an existing target and reports failure through `failure`
    // rather than by throwing.
    std::filesystem::rename(NativePath(file_.fileName()), NativePath(target_),
                            failure);  // replaces the target
    if (failure) {
        *error = QStringLiteral("cannot replace ") + target_ + QStringLiteral(": ") +
                 QString::fromLocal8Bit(failure.message().c_str());
        return false;
    }
    // Setting `committed_` marks the file as handed over, so the destructor leaves it alone.
    committed_ = true;
    return true;
}

}  // namespace velbrin::launcher
