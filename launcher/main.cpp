// Velbrin_launcher: shows its window, updates the program beside it and starts it. With --headless
// the same steps without a window, the log on standard output; the exit status says whether the
// program was started.
#include "api/AlertWebhook.h"
#include "common/Endpoints.h"
#include "common/Log.h"
#include "launcher/LauncherSettings.h"
#include "launcher/TForm1.h"
#include "launcher/qt/LauncherWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <memory>

namespace {

const char kUsage[] = "usage: Velbrin_launcher [--headless] [--sandbox URL] [--key-file PEM]\n";
const char kExitStatuses[] =
    "\nexit status:\n"
    "  0  a verified program was started\n"
    "  1  none was started (no usable key, a refused answer, download or signature); the reason on "
    "standard error\n"
    "  2  the command line cannot be used\n";

using namespace velbrin;
using namespace velbrin::launcher;

std::unique_ptr<TForm1> MakeForm(const LauncherOptions& options, const QString& folder) {
    QDir().mkpath(folder);
    const LauncherSettings settings = SettingsFor(options, folder);
    SetCurrentEndpoints(TransportEndpoints(settings));
    return std::make_unique<TForm1>(settings, folder,
                                    QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

// The alerts of the program's "Velbrin5.ini" in the folder the launcher works in (the program's data
// folder too, also for a packaged launcher in /usr/bin): a refused release is posted to its webhook too.
// Sent (within a bound) before the launcher ends.
class LauncherAlerts {
  public:
    explicit LauncherAlerts(const QString& folder)
        : webhook_(StartAlertWebhook(QDir(folder).filePath(QStringLiteral("Velbrin5.ini")), sink_)) {}
    ~LauncherAlerts() {
        if (webhook_) webhook_->flush(std::chrono::seconds(5));
        if (sink_) AlertSource::instance().removeSink(sink_);
    }

  private:
    int sink_ = 0;
    std::shared_ptr<AlertWebhook> webhook_;
};

int Outcome(const TForm1& form) {
    if (form.started()) return 0;
    std::fprintf(stderr, "Velbrin_launcher: %s\n", form.reason().toUtf8().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (args == QStringList{QStringLiteral("--help")}) {
        std::fputs(kUsage, stdout);
        std::fputs(kExitStatuses, stdout);
        return 0;
    }
    const LauncherOptions options = ParseLauncherCommandLine(args);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "Velbrin_launcher: %s\n%s", options.error.toUtf8().constData(), kUsage);
        return 2;
    }
    if (options.headless) {
        QCoreApplication app(argc, argv);
        ActivityLog::instance().setSink([](int, const QString& line) {
            std::fprintf(stdout, "%s\n", line.toUtf8().constData());
            std::fflush(stdout);
        });
        const QString folder = LauncherFolder(QCoreApplication::applicationDirPath());
        const std::unique_ptr<TForm1> form = MakeForm(options, folder);
        const LauncherAlerts alerts(folder);
        form->FormShow();
        ActivityLog::instance().setSink({});
        return Outcome(*form);
    }
    QApplication app(argc, argv);
    const QString folder = LauncherFolder(QCoreApplication::applicationDirPath());
    const std::unique_ptr<TForm1> form = MakeForm(options, folder);
    const LauncherAlerts alerts(folder);
    LauncherWindow window(*form);
    window.show();
    app.exec();
    return Outcome(*form);
}
