// A launcher killed while it puts a release in place leaves the old program with its signature or the
// new one with its own, never a program its kept signatures do not prove: the update is killed
// (SIGKILL) between renaming the signatures and the program, and after it.
#include "launcher/InstalledRelease.h"
#include "tests/launcher/LauncherFixture.h"

#include <QProcess>
#include <csignal>

namespace velbrin::testing {
namespace {

TEST_F(LauncherTest, AKillWhileTheReleaseIsPutInPlaceLeavesTheOldPairOrTheNewOne) {
    struct Case {
        const char* step;
        const char* version;  // of the program found after the kill
        const char* tag;
    };
    const Case cases[] = {
        {"signatures staged", "23.0", "old"},   // between the two renames
        {"program replaced", "24.1.0", "new"},  // before the old signature is dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        installPrevious();
        QProcess update;
        update.start(
            QStringLiteral(LAUNCHER_INSTALL_STEP_PROGRAM),
            {folder(), settings().VendorVersionInfoUrl, keys_.publicFile, QString::fromLatin1(c.step)});
        ASSERT_TRUE(update.waitForStarted());
        QByteArray out;
        while (!out.contains("at ") && !out.contains("ended")) {
            ASSERT_TRUE(update.waitForReadyRead(30000)) << "the update did not reach its step";
            out += update.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains(QByteArray("at ").append(c.step))) << out.toStdString();
        ::kill(static_cast<pid_t>(update.processId()), SIGKILL);
        ASSERT_TRUE(update.waitForFinished(30000));

        QString why;
        const launcher::ReleaseKey key = launcher::ReleaseKey::FromPemFile(keys_.publicFile, &why);
        EXPECT_EQ(launcher::InstalledVersion(key, programPath(), &why), QString::fromLatin1(c.version))
            << why.toStdString();
        EXPECT_TRUE(form()->StartProgram(programPath()));
        ASSERT_TRUE(WaitStarted());
        EXPECT_EQ(startRecord().value(0), QString::fromLatin1(c.tag));
        for (const QString& name : folderEntries()) QFile::remove(file(name));
    }
}

}  // namespace
}  // namespace velbrin::testing
