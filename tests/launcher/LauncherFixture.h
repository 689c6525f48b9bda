#pragma once
// A launcher in a fresh folder against the sandbox's vendor service (the shared sandbox fixture), which
// publishes a release signed with a key pair made for the test. The release program is a script that
// writes what it was started with ("started.txt": its tag, the number of arguments, the arguments)
// beside itself.
#include "common/Endpoints.h"
#include "launcher/LauncherSettings.h"
#include "launcher/TForm1.h"
#include "sandbox/Sandbox.h"
#include "tests/launcher/ReleaseKeys.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/SandboxFixture.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>

namespace velbrin::testing {

// A release program that records its start under `tag`; padded to at least `size` bytes.
inline std::string RecordingProgram(const std::string& tag, std::size_t size = 0) {
    std::string script =
        "#!/bin/sh\nprintf '%s\\n' '" + tag + "' \"$#\" \"$@\" > \"$(dirname \"$0\")/started.txt\"\n";
    if (script.size() < size) script += "#" + std::string(size - script.size() - 1, 'x');
    return script;
}

class LauncherTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(home_.isValid());
        ASSERT_TRUE(QDir().mkpath(folder()));
        keys_ = MakeReleaseKeys(home_.path());
        sandbox::Release release;
        release.program = RecordingProgram("new");
        release.signingKey = keys_.privatePem;
        server_->setRelease(release);
    }

    QString folder() const { return home_.filePath(QStringLiteral("app")); }
    QString file(const QString& name) const { return QDir(folder()).filePath(name); }
    QString programPath() const { return file(QStringLiteral("Velbrin5")); }

    launcher::LauncherSettings settings() const {
        launcher::LauncherSettings s;
        s.VendorVersionInfoUrl = Endpoints::ForSandbox(base()).VendorVersionInfoUrl;
        s.ReleaseKeyFile = keys_.publicFile;
        s.ReleaseFloor =
            QStringLiteral("1.0");  // the tests install 23.0 before 24.1.0; the floor has its own
        return s;
    }
    std::unique_ptr<launcher::TForm1> form(const launcher::LauncherSettings& s) const {
        return std::make_unique<launcher::TForm1>(s, folder(), QStringLiteral("Velbrin_launcher"));
    }
    std::unique_ptr<launcher::TForm1> form() const { return form(settings()); }

    // Changes the release the sandbox publishes.
    template <class F>
    void release(F&& change) {
        sandbox::Release r = server_->release();
        change(r);
        server_->setRelease(r);
    }
    std::string answerFor(const std::string& fileName, const std::string& end = "\n") const {
        return "24.1.0|" + server_->baseUrl() + sandbox::kReleaseDownloadPath + "|" + fileName + end;
    }

    // A verified earlier release in place: the program tagged "old" and the INI at version 23.0.
    void installPrevious() {
        release([](sandbox::Release& r) {
            r.version = "23.0";
            r.program = RecordingProgram("old");
        });
        ASSERT_TRUE(form()->DownStart());
        ASSERT_TRUE(WaitStarted());
        QFile::remove(file(QStringLiteral("started.txt")));
        release([](sandbox::Release& r) {
            r.version = "24.1.0";
            r.program = RecordingProgram("new");
        });
        server_->clearRequests();
        log_->clear();
    }

    QByteArray contents(const QString& path) const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString recordedVersion() const {
        return QSettings(file(QStringLiteral("app_ver_conf.ini")), QSettings::IniFormat)
            .value(QStringLiteral("conf/ver"))
            .toString();
    }
    // What the started program wrote: its tag, the number of arguments and the arguments.
    QStringList startRecord() const {
        QString text = QString::fromUtf8(contents(file(QStringLiteral("started.txt"))));
        if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }
    bool WaitStarted() const {
        return WaitUntil([this] { return startRecord().size() >= 2; }, std::chrono::seconds(10));
    }
    int downloadRequests() const {
        int n = 0;
        for (const auto& r : server_->requests())
            if (r.path.rfind("/vendor/download/", 0) == 0) ++n;
        return n;
    }
    int vendorRequests() const {
        int n = 0;
        for (const auto& r : server_->requests())
            if (r.path.rfind("/vendor/", 0) == 0) ++n;
        return n;
    }
    // The files in the folder, dot files included (a staged download left behind would be one).
    QStringList folderEntries() const {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QStringList stagedLeftovers() const {
        return folderEntries().filter(QRegularExpression(QStringLiteral("^\\.")));
    }

    QTemporaryDir home_;
    ReleaseKeys keys_;
};

}  // namespace velbrin::testing
