#pragma once
// What the launcher is set up with: the version service's address, the vendor's public key for
// release signatures and the download limits, from "Velbrin_launcher.ini" beside it (written with the
// defaults on first start), and its command line.
#include "common/Endpoints.h"
#include "launcher/ReleaseRecord.h"

#include <QString>
#include <QStringList>

namespace velbrin::launcher {

inline constexpr char kSettingsFileName[] = "Velbrin_launcher.ini";

// The program's executable name on this platform.
#ifdef Q_OS_WIN
inline constexpr char kDefaultProgramFile[] = "Velbrin5.exe";
#else
inline constexpr char kDefaultProgramFile[] = "Velbrin5";
#endif

struct LauncherSettings {
    QString VendorVersionInfoUrl = Endpoints().VendorVersionInfoUrl;
    // PEM file of the vendor's Ed25519 public key; empty: no release can be trusted, so nothing is
    // installed or started. A relative path is taken from the launcher's folder.
    QString ReleaseKeyFile;
    QString CaFile;  // extra trusted CA for https (a sandbox's test CA)
    int ConnectTimeoutSeconds = 30;
    qint64 MaxDownloadBytes = 512 * 1024 * 1024;
    // The one file the launcher installs: a version answer naming any other is refused.
    QString ProgramFile = QString::fromLatin1(kDefaultProgramFile);
    int StallSeconds = 30;            // a transfer slower than MinBytesPerSecond for this long ends
    int VersionDeadlineSeconds = 60;  // the version answer (its statement, the signature), whole, within this
    // The download, whole, within this time, and on average no slower than MinBytesPerSecond over any
    // StallSeconds: a server that sends a byte a second cannot hold the launcher. A slow real line
    // (a 512 MiB program at 150 KB/s) passes both.
    int DownloadDeadlineSeconds = 3600;
    int MinBytesPerSecond = 1024;

    // [Update]: an answer without a valid, unexpired signed version statement is refused.
    bool RequireSignedAnswer = false;
    // [Update]: an alert at each start once the current release was not installed or confirmed (by a
    // signed statement) for this many days.
    int StaleDays = 14;
    // No release older than this is installed (built in, not read from the file).
    QString ReleaseFloor = BuiltInReleaseFloor();

    // Reads the [Launcher] and [Update] groups, writing the defaults into a file that lacks them.
    static LauncherSettings Load(const QString& iniPath, const QString& folder);
};

struct LauncherOptions {
    bool headless = false;  // --headless: no window, the log on standard output
    QString sandboxUrl;     // --sandbox URL: the version service of a sandbox
    QString keyFile;        // --key-file PEM: the release key instead of the configured one
    QString error;          // not empty: the command line cannot be used
};

LauncherOptions ParseLauncherCommandLine(const QStringList& args);

// The folder the launcher works in (its settings, the program it installs and starts): its own folder
// when it may write there (a portable install), otherwise the user's data folder, which the program
// started from there then takes as its data folder too.
QString LauncherFolder(const QString& exeFolder);

// The settings of the launcher in `folder`, with the command line's sandbox and key applied.
LauncherSettings SettingsFor(const LauncherOptions& options, const QString& folder);

// The transport's view of the settings (CA file and connect timeout).
Endpoints TransportEndpoints(const LauncherSettings& settings);

}  // namespace velbrin::launcher
