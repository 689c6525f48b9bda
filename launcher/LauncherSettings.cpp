/*
 * Turns the launcher's ini file and command line into its settings. Load reads the [Launcher] and
 * [Update] groups and writes back any missing or unusable value with its default. SettingsFor lays
 * the command line's sandbox address and key file over what Load returned, and TransportEndpoints
 * passes on only the transport fields.
 */
#include "launcher/LauncherSettings.h"

#include "common/DataFolder.h"
#include "common/PrivateFiles.h"

#include <QDir>
#include <QSettings>
#include <QUrl>

namespace velbrin::launcher {

namespace {

bool IsWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

}  // namespace

LauncherSettings LauncherSettings::Load(const QString& iniPath, const QString& folder) {
    QSettings ini(iniPath, QSettings::IniFormat);
    LauncherSettings s;
    ini.beginGroup(QStringLiteral("Launcher"));
    // A key that is present is taken as it is, even when empty; only an absent key is written back
    // with the default.
    auto text = [&ini](const char* key, QString& value) {
        const QString name = QString::fromLatin1(key);
        if (ini.contains(name))
            value = ini.value(name).toString();
        else
            ini.setValue(name, value);  // show the user what can be set
    };
    text("VendorVersionInfoUrl", s.VendorVersionInfoUrl);
    text("ReleaseKeyFile", s.ReleaseKeyFile);
    text("CaFile", s.CaFile);
    text("ProgramFile", s.ProgramFile);
    // Generic, so one lambda fills both int and qint64 fields; the value is cast to the field's
    // own type.
    auto number = [&ini](const char* key, auto& value) {
        const QString name = QString::fromLatin1(key);
        bool ok = false;
        const qint64 read = ini.value(name).toLongLong(&ok);
        // An absent, zero, negative or non-numeric value keeps the default and writes it into the
        // file, so StallSeconds=abc becomes StallSeconds=30.
        if (ok && read > 0)
            value = static_cast<std::remove_reference_t<decltype(value)>>(read);
        else
            ini.setValue(name, static_cast<qint64>(value));
    };
    number("ConnectTimeoutSeconds", s.ConnectTimeoutSeconds);
    number("MaxDownloadBytes", s.MaxDownloadBytes);
    number("StallSeconds", s.StallSeconds);
    number("VersionDeadlineSeconds", s.VersionDeadlineSeconds);
    number("DownloadDeadlineSeconds", s.DownloadDeadlineSeconds);
    number("MinBytesPerSecond", s.MinBytesPerSecond);
    ini.endGroup();
    ini.beginGroup(QStringLiteral("Update"));
    // StaleDays lives in [Update] but follows the same rule as the [Launcher] numbers.
    number("StaleDays", s.StaleDays);
    if (ini.contains(QStringLiteral("RequireSignedAnswer")))
        s.RequireSignedAnswer = ini.value(QStringLiteral("RequireSignedAnswer")).toBool();
    else
        ini.setValue(QStringLiteral("RequireSignedAnswer"), s.RequireSignedAnswer);
    ini.endGroup();
    // A relative key path is resolved against the launcher's folder, not the working directory; an
    // empty path stays empty.
    if (!s.ReleaseKeyFile.isEmpty()) s.ReleaseKeyFile = QDir(folder).absoluteFilePath(s.ReleaseKeyFile);
    return s;
}

LauncherOptions ParseLauncherCommandLine(const QStringList& args) {
    LauncherOptions o;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // --headless takes no value; every other argument must be --sandbox or --key-file followed
        // by a value.
        if (arg == QLatin1String("--headless")) {
            o.headless = true;
            continue;
        }
        if (arg != QLatin1String("--sandbox") && arg != QLatin1String("--key-file")) {
            o.error = QStringLiteral("unknown argument: ") + arg;
            return o;
        }
        // An empty following argument counts as missing, so "--key-file" followed by "" fails
        // here.
        if (i + 1 >= args.size() || args[i + 1].isEmpty()) {
            o.error = arg + QStringLiteral(" needs a value");
            return o;
        }
        // Advancing i consumes the value, so the next pass does not read it as an argument.
        const QString value = args[++i];
        if (arg == QLatin1String("--key-file")) {
            o.keyFile = value;
        } else if (!IsWebAddress(value)) {
            o.error = QStringLiteral("--sandbox needs an http or https address: ") + value;
            return o;
        } else {
            o.sandboxUrl = value;
        }
    }
    // A repeated option overwrites the earlier value, and parsing stops at the first error.
    return o;
}

QString LauncherFolder(const QString& exeFolder) {
    return TakesExecutableFolder(exeFolder) ? exeFolder : UserDataFolder();
}

LauncherSettings SettingsFor(const LauncherOptions& options, const QString& folder) {
    LauncherSettings s =
        LauncherSettings::Load(QDir(folder).filePath(QString::fromLatin1(kSettingsFileName)), folder);
    // The sandbox replaces only the version service address, which is taken from the sandbox's
    // endpoints.
    if (!options.sandboxUrl.isEmpty())
        s.VendorVersionInfoUrl = Endpoints::ForSandbox(options.sandboxUrl).VendorVersionInfoUrl;
    // Unlike the ini's key file, a key file given on the command line is resolved against the
    // current directory.
    if (!options.keyFile.isEmpty()) s.ReleaseKeyFile = QDir::current().absoluteFilePath(options.keyFile);
    return s;
}

Endpoints TransportEndpoints(const LauncherSettings& settings) {
    Endpoints e;
    e.CaFile = settings.CaFile;
    e.ConnectTimeoutSeconds = settings.ConnectTimeoutSeconds;
    return e;
}

}  // namespace velbrin::launcher
