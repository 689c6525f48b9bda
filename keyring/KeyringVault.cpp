/*
 * Keeps the password key in the desktop keyring through qtkeychain, and decides from the
 * [Security] PasswordKey setting and a probe of the session bus whether the keyring or the key
 * file holds it. KeyPlaceForDataFolder reads the setting, and ChooseKeyPlace probes for a Secret
 * Service and builds a KeyringVault that carries the probe's answer. read and write each start a
 * qtkeychain job, then block in RunJob's local event loop until the job finishes or kAnswerMs
 * passes. Key bytes copied into a QByteArray are zeroed with Wipe once they have been used.
 */
#include "keyring/KeyringVault.h"

#include "common/Log.h"

#include <qt6keychain/keychain.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace velbrin::keyring {

namespace {

// A keyring may ask the user to unlock it first: time enough for that, not for ever.
constexpr int kAnswerMs = 120000;

// SecretServiceAnswers checks these in this order; any one registered on the session bus, or
// activatable there, counts as an answer.
const char* const kSecretServices[] = {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5"};

// Holds what RunJob gathers from a finished job; done stays false when the wait timed out, and
// data is filled only for a read job.
struct JobEnd {
    bool done = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
};

// Overwrites every byte with zero before clearing, so this array's buffer no longer holds the key
// when it is released.
void Wipe(QByteArray& bytes) {
    std::fill(bytes.begin(), bytes.end(), '\0');
    bytes.clear();
}

// Runs a job (which deletes itself once finished) and waits for its end. A job that outlives the wait
// finds nobody listening and goes by itself.
JobEnd RunJob(QKeychain::Job* job) {
    JobEnd end;
    QEventLoop loop;
    // The lambda captures end and loop by reference and uses loop as its context, so the
    // connection is gone once RunJob returns and loop is destroyed, and a late finish writes
    // nothing.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&end, &loop](QKeychain::Job* finished) {
        end.done = true;
        end.error = finished->error();
        end.errorString = finished->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished)) end.data = read->binaryData();
        loop.quit();
    });
    // The timer also uses loop as its context, so it cannot fire after RunJob has returned.
    QTimer::singleShot(kAnswerMs, &loop, &QEventLoop::quit);
    job->start();
    // A job that finishes inside start() has already set done, so the loop runs only while the
    // answer is still pending; user input stays queued meanwhile.
    if (!end.done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Still not done after exec returned means the timer quit the loop; with kAnswerMs at 120000
    // the message reads 120 seconds.
    if (!end.done) {
        end.error = QKeychain::OtherError;
        end.errorString =
            QStringLiteral("the keyring did not answer within %1 seconds").arg(kAnswerMs / 1000);
    }
    return end;
}

// Prefers the job's own text; when that is empty it falls back to the numeric QKeychain error
// code.
QString Problem(const JobEnd& end) {
    return end.errorString.isEmpty() ? QStringLiteral("error %1").arg(static_cast<int>(end.error))
                                     : end.errorString;
}

const QString kNoService =
    QStringLiteral("no Secret Service (GNOME Keyring, KWallet) answers on the session bus");

// A locked keyring that could not ask for its password (no prompt, or the user dismissed it) answers as if
// the entry were not there: its default collection says which it is.
bool DefaultCollectionLocked() {
    // Reads the Locked property of the default collection; if that object cannot be reached, the
    // answer is "not locked", so EntryNotFound stays an ordinary absent entry.
    QDBusInterface collection(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.Secret.Collection"), QDBusConnection::sessionBus());
    if (!collection.isValid()) return false;
    const QVariant locked = collection.property("Locked");
    return locked.isValid() && locked.toBool();
}

}  // namespace

KeyPlace ReadKeyPlaceSetting(const QString& iniPath) {
    const QSettings ini(iniPath, QSettings::IniFormat);
    // Case and surrounding spaces are ignored, so " Keyring " selects KeyPlace::Keyring.
    const QString value = ini.value(QStringLiteral("Security/PasswordKey")).toString().trimmed().toLower();
    if (value == QLatin1String("file")) return KeyPlace::File;
    if (value == QLatin1String("keyring")) return KeyPlace::Keyring;
    // An empty or missing value and auto both fall through silently; any other value is logged
    // before the fallback to Auto.
    if (!value.isEmpty() && value != QLatin1String("auto"))
        logw(QStringLiteral("[Security] PasswordKey=%1 는 알 수 없는 값입니다 (auto, file, keyring): auto 로 "
                            "실행합니다.")
                 .arg(value),
             LogChannel::Main);
    return KeyPlace::Auto;
}

bool SecretServiceAnswers() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // Fetched once before the loop; an invalid reply only turns off the activatable check, and
    // each name is still checked for registration.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    for (const char* name : kSecretServices) {
        const QString service = QString::fromLatin1(name);
        if (bus.interface()->isServiceRegistered(service).value()) return true;
        if (activatable.isValid() && activatable.value().contains(service)) return true;
    }
    return false;
}

QString KeyringVault::ServiceName() {
    return QStringLiteral("Velbrin5");
}

QString KeyringVault::EntryName(const QString& folder) {
    // Uses the absolute path, so a relative and an absolute spelling of the same folder map to one
    // entry.
    return QStringLiteral("password key of ") + QDir(folder).absolutePath();
}

PasswordKeyVault::Reading KeyringVault::read(const QString& folder) const {
    Reading reading;
    // Without a Secret Service no job is started, and the caller gets the fixed kNoService reason.
    if (!answers_) {
        reading.outcome = Outcome::Failed;
        reading.problem = kNoService;
        return reading;
    }
    auto* job = new QKeychain::ReadPasswordJob(ServiceName());
    job->setKey(EntryName(folder));
    JobEnd end = RunJob(job);
    // A missing entry returns reading without setting an outcome, unless the default collection is
    // locked; a locked keyring reports the same error, so that case becomes a failure.
    if (end.error == QKeychain::EntryNotFound) {
        if (DefaultCollectionLocked()) {
            reading.outcome = Outcome::Failed;
            reading.problem = QStringLiteral("the keyring is locked; unlock it and start again");
        }
        return reading;
    }
    if (end.error != QKeychain::NoError) {
        reading.outcome = Outcome::Failed;
        reading.problem = Problem(end);
    } else if (end.data.size() != PasswordKey::Size) {
        reading.outcome = Outcome::Failed;
        reading.problem = QStringLiteral("the keyring's entry is not a key of this program");
    } else {
        reading.outcome = Outcome::Found;
        std::memcpy(reading.key.data(), end.data.constData(), PasswordKey::Size);
    }
    // Zeros the copy of the key read from the keyring, whether or not it was accepted.
    Wipe(end.data);
    return reading;
}

QString KeyringVault::write(const QString& folder, const PasswordKey& key) const {
    if (!answers_) return kNoService;
    auto* job = new QKeychain::WritePasswordJob(ServiceName());
    job->setKey(EntryName(folder));
    // The key passes through this temporary array to the job, and the array is wiped right after.
    QByteArray bytes(reinterpret_cast<const char*>(key.data()), PasswordKey::Size);
    job->setBinaryData(bytes);
    Wipe(bytes);
    const JobEnd end = RunJob(job);
    // An empty string means the write succeeded.
    return end.error == QKeychain::NoError ? QString() : Problem(end);
}

KeyPlaceChoice ChooseKeyPlace(KeyPlace place) {
    // File needs no probe; the empty choice means the key file.
    if (place == KeyPlace::File) return {};
    const bool answers = SecretServiceAnswers();
    // Auto without a service falls back to the key file. Keyring without one still gets a vault,
    // built with answers false so that each call fails with kNoService, and marked required.
    if (place == KeyPlace::Auto && !answers) return {};
    return {std::make_shared<KeyringVault>(answers), place == KeyPlace::Keyring};
}

KeyPlaceChoice KeyPlaceForDataFolder(const QString& dataFolder) {
    // The ini sits at the top of the data folder, so /data gives /data/Velbrin5.ini.
    return ChooseKeyPlace(ReadKeyPlaceSetting(QDir(dataFolder).filePath(QStringLiteral("Velbrin5.ini"))));
}

}  // namespace velbrin::keyring
