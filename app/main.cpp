// Velbrin5: the window model, its view and the event loop; with --headless the same window model
// offscreen, driven by the command line (app/cli/Headless.h), its browser in a child process of this
// program (--browser-process) that lives only while an account signs in.
#include "app/cli/BrowserProcess.h"
#include "app/cli/CommandLine.h"
#include "app/cli/Headless.h"
#include "app/cli/StopSignals.h"
#include "app/model/TForm3.h"
#include "app/qt/BrowserEngine.h"
#include "app/qt/BrowserServer.h"
#include "app/qt/KoreanLanguage.h"
#include "app/qt/MainWindow.h"
#include "app/qt/VelbrinApplication.h"
#include "app/qt/WebEngineBrowser.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "common/PrivateFiles.h"
#include "common/Wait.h"
#include "keyring/KeyringVault.h"
#include "metrics/MetricsServer.h"

#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

int main(int argc, char** argv) {
    using namespace velbrin;
#ifdef Q_OS_UNIX
    // Every file and folder the process makes (settings, logs, the browser's profile) is the user's alone.
    ::umask(077);
#endif
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = ParseCommandLine(args);
    if (!line.error.isEmpty()) {
        // The error stays on screen: the options are one command away.
        std::fprintf(
            stderr,
            "Velbrin5: %s\nVelbrin5 --help 로 옵션과 사용법을 볼 수 있습니다 (see Velbrin5 --help).\n",
            line.error.toUtf8().constData());
        return 2;
    }
    if (line.options.help) {
        std::fputs(CommandLineHelp().toUtf8().constData(), stdout);
        return 0;
    }
    if (line.options.browserProcess) return ServeBrowser(argc, argv);
    const bool headless = line.options.headless;
    if (headless) {
        StopRunOnSignals();
        // The same window, drawn offscreen: nothing shows, the browser still renders and runs scripts.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    }
    const bool accountOnly = !line.options.addAccountId.isEmpty();
    const bool exportOnly = !line.options.exportHistory.isEmpty();
    // no display needed to edit the list or to export the history
    if (accountOnly || exportOnly) qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareBrowserEngine();  // before the application object: engine attributes, sandbox as root
    VelbrinApplication app(argc, argv);
    velbrin::UseKoreanLanguage();  // before the browser engine starts
    const QString dataFolder =
        ResolveDataFolder(line.options.dataDir, QCoreApplication::applicationDirPath(), UserDataFolder());
    const PrivateFolder secured = SecureDataFolder(dataFolder);
    if (!secured.error.isEmpty()) {
        std::fprintf(stderr, "Velbrin5: %s\n", secured.error.toUtf8().constData());
        return 2;
    }
    if (exportOnly) return ExportHistory(dataFolder, line.options, stdout);
    SetCurrentEndpoints(EndpointsFor(line.options, dataFolder));

    TForm3 form(line.options, dataFolder);
    // The password key in the desktop's keyring where one answers ([Security] PasswordKey).
    const keyring::KeyPlaceChoice keyPlace = keyring::KeyPlaceForDataFolder(dataFolder);
    form.setPasswordKeyVault(keyPlace.vault, keyPlace.required);
    if (accountOnly)
        return AddAccountFromStream(form, line.options.addAccountId, line.options.addAccountKind, stdin);

    // A run that cannot be done is refused before the browser engine starts.
    if (headless)
        if (const int refused = RefuseBeforeTheBrowser(form)) return refused;
    std::unique_ptr<LogEcho> echo;
    if (headless) echo = std::make_unique<LogEcho>(stdout);
    // With [Metrics] Listen set, the counts are served on the server's own thread while the program runs.
    const auto metricsServer = metrics::StartMetricsForDataFolder(dataFolder);
    MainWindow window(form);
    if (secured.tightened > 0) logw(TightenedFilesLine(secured.tightened, dataFolder), LogChannel::Main);
    // Declared after the window: the browser goes first, while its host panel still exists.
    std::unique_ptr<Browser> browser;
    if (headless)
        browser = std::make_unique<BrowserProcess>(QCoreApplication::applicationFilePath(),
                                                   QStringList{QStringLiteral("--browser-process")});
    else
        browser = std::make_unique<WebEngineBrowser>(window.browserHost());
    form.setBrowser(browser.get());
    app.setErrorReport([&form](const QString& message) { form.ReportError(message); });
    form.RunHandler([&form] { form.FormCreate(); });
    window.show();
    // The notices strip, once per run, as soon as the window has appeared.
    QTimer::singleShot(0, &form, [&form] { form.RunHandler([&form] { form.FetchNotices(); }); });
    if (headless) {
        int status = 1;
        QTimer::singleShot(0, &app, [&] {
            status = HeadlessRun(form, stdout);
            RequestShutdown();  // waits still running end now
            app.exit(status);
        });
        app.exec();
        form.BasicLoop.requestStop();
        form.FlushHistory();  // a run that failed may still have rows queued
        form.FlushAlerts();
        std::fflush(nullptr);
        std::quick_exit(status);  // the browser engine's own threads need not be waited for
    }
    const int status = app.exec();
    if (!form.LoopsEnded()) {
        // A loop did not end in the time closing gave it: end the process without waiting for it (and
        // with what it queued since closing written).
        form.FlushHistory();
        form.FlushAlerts();
        std::fflush(nullptr);
        std::quick_exit(status);
    }
    return status;
}
