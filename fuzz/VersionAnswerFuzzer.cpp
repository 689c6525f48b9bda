// The vendor's version answer "VERSION|ADDRESS|FILE NAME" as the launcher reads it. No release key is
// set, so an accepted answer stops before its download. Checked: an accepted answer saves into the
// program's own file directly inside the launcher's folder, never one of the launcher's own files.
#include "fuzz/FuzzSupport.h"
#include "launcher/LauncherSettings.h"
#include "launcher/ProgramName.h"
#include "launcher/TForm1.h"
#include "launcher/VersionIni.h"

#include <QDir>
#include <QFileInfo>

using namespace velbrin;
using namespace velbrin::fuzz;

namespace {

const QString kLauncher = QStringLiteral("Velbrin_launcher");

launcher::TForm1& Form() {
    static launcher::TForm1 form(launcher::LauncherSettings{}, ScratchFolder(), kLauncher);
    return form;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    launcher::TForm1& form = Form();
    const QString answer = launcher::WithoutLineBreak(Text(data, size));
    const QString savePath = form.SplitStringExample(answer);
    if (savePath.isEmpty()) return 0;

    const QFileInfo saved(savePath);
    Check(saved.absolutePath() == QDir(ScratchFolder()).absolutePath(),
          "the program lies in the launcher's folder");
    const QString name = saved.fileName();
    Check(launcher::RefuseProgramName(name, kLauncher).isEmpty(),
          "the file name was one the launcher accepts");
    Check(name == QString::fromLatin1(launcher::kDefaultProgramFile), "the file is the program's own");
    const QString own[] = {kLauncher, QString::fromLatin1(launcher::kVersionIniName),
                           QString::fromLatin1(launcher::kSettingsFileName)};
    for (const QString& file : own)
        Check(name.compare(file, Qt::CaseInsensitive) != 0,
              "the program is none of the launcher's own files");
    return 0;
}
