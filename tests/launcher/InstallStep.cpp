// A launcher for the kill test: runs the update of the folder given and, at the named step of putting
// the release in place, prints "at STEP" and waits there until it is killed.
// Arguments: FOLDER VERSION-ADDRESS KEY-FILE STEP.
#include "launcher/LauncherSettings.h"
#include "launcher/TForm1.h"

#include <unistd.h>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    using namespace velbrin::launcher;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) return 2;
    LauncherSettings settings;
    settings.VendorVersionInfoUrl = args[2];
    settings.ReleaseKeyFile = args[3];
    TForm1 form(settings, args[1], QStringLiteral("Velbrin_launcher"));
    const QByteArray stopAt = args[4].toUtf8();
    form.setInstallStepHook([&stopAt](const char* step) {
        if (stopAt != step) return;
        std::printf("at %s\n", step);
        std::fflush(stdout);
        for (;;) ::pause();
    });
    form.DownStart();
    std::puts("ended");
    return 1;
}
