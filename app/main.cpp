// Velbrin5: the window model, its view and the event loop.
#include "app/CommandLine.h"
#include "app/TForm3.h"
#include "app/qt/BrowserEngine.h"
#include "app/qt/MainWindow.h"
#include "app/qt/VelbrinApplication.h"
#include "app/qt/WebEngineBrowser.h"
#include "common/Endpoints.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace velbrin;
    PrepareBrowserEngine();  // before the application object: engine attributes, sandbox as root
    VelbrinApplication app(argc, argv);
    const CommandLine line = ParseCommandLine(QCoreApplication::arguments().mid(1));
    if (!line.error.isEmpty()) {
        std::fprintf(
            stderr,
            "Velbrin5: %s\nusage: Velbrin5 [--data-dir DIR] [--sandbox URL] [--headless] [FIRST ROW]\n",
            line.error.toUtf8().constData());
        return 2;
    }
    const QString dataFolder =
        ResolveDataFolder(line.options.dataDir, QCoreApplication::applicationDirPath(), UserDataFolder());
    if (!QDir().mkpath(dataFolder)) {
        std::fprintf(stderr, "Velbrin5: cannot create the data folder %s\n", dataFolder.toUtf8().constData());
        return 2;
    }
    SetCurrentEndpoints(EndpointsFor(line.options, dataFolder));

    TForm3 form(line.options, dataFolder);
    MainWindow window(form);
    // Declared after the window: the browser goes first, while its host panel still exists.
    WebEngineBrowser browser(window.browserHost());
    form.setBrowser(&browser);
    app.setErrorReport([&form](const QString& message) { form.ReportError(message); });
    form.RunHandler([&form] { form.FormCreate(); });
    window.show();
    const int status = app.exec();
    if (!form.LoopsEnded()) {
        // A loop did not end in the time closing gave it: end the process without waiting for it.
        std::fflush(nullptr);
        std::quick_exit(status);
    }
    return status;
}
