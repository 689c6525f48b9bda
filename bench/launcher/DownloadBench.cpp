// The launcher's download of a program from the sandbox on loopback beside a plain copy of a file of
// the same size: what streaming through HTTP, the progress events, the signature check and the
// write-out-then-rename cost over the disk alone. Bytes per second for each.
#include "launcher/Download.h"
#include "launcher/LauncherSettings.h"
#include "launcher/TForm1.h"
#include "sandbox/Sandbox.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

using namespace velbrin;

namespace {

std::string KeyPem(EVP_PKEY* key, bool privatePart) {
    BIO* mem = BIO_new(BIO_s_mem());
    if (privatePart)
        PEM_write_bio_PrivateKey(mem, key, nullptr, nullptr, 0, nullptr, nullptr);
    else
        PEM_write_bio_PUBKEY(mem, key);
    char* data = nullptr;
    const long size = BIO_get_mem_data(mem, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(mem);
    return pem;
}

// A sandbox publishing a signed release of `bytes` bytes, the launcher's folder and its settings.
struct Setup {
    QTemporaryDir home;
    sandbox::Server server;
    launcher::LauncherSettings settings;
    QString source;  // a file of the same size, for the plain copy

    explicit Setup(std::size_t bytes) {
        std::signal(SIGPIPE, SIG_IGN);
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        sandbox::Release release;
        release.program = std::string(bytes, 'x');
        release.signingKey = KeyPem(key, true);
        const std::string publicPem = KeyPem(key, false);
        EVP_PKEY_free(key);
        server.start();
        server.setRelease(release);
        QDir(home.path()).mkpath(QStringLiteral("app"));
        QFile pub(home.filePath(QStringLiteral("release.pub.pem")));
        pub.open(QIODevice::WriteOnly);
        pub.write(publicPem.data(), static_cast<qint64>(publicPem.size()));
        settings.VendorVersionInfoUrl =
            QString::fromStdString(server.baseUrl()) + QStringLiteral("/vendor/version");
        settings.ReleaseKeyFile = pub.fileName();
        source = home.filePath(QStringLiteral("source.bin"));
        QFile out(source);
        out.open(QIODevice::WriteOnly);
        out.write(release.program.data(), static_cast<qint64>(release.program.size()));
    }
    QString downloadUrl() const {
        return QString::fromStdString(server.baseUrl()) + QLatin1String(sandbox::kReleaseDownloadPath);
    }
    QString target() const { return home.filePath(QStringLiteral("app/Velbrin5")); }
};

Setup& SetupFor(std::size_t bytes) {
    static std::map<std::size_t, std::unique_ptr<Setup>> setups;
    auto& s = setups[bytes];
    if (!s) s = std::make_unique<Setup>(bytes);
    return *s;
}

// The whole HTTP_DownloadFile: transfer with progress events and log lines, signature download and
// check, write-out, executable mode and rename over the program.
void BM_LauncherDownload(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    Setup& s = SetupFor(bytes);
    launcher::TForm1 form(s.settings, s.home.filePath(QStringLiteral("app")),
                          QStringLiteral("Velbrin_launcher"));
    for (auto _ : state) {
        if (!form.HTTP_DownloadFile(s.downloadUrl(), s.target(),
                                    QString::fromStdString(s.server.release().version))) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The transfer alone, into a file, without the check and the rename.
void BM_LauncherTransferOnly(benchmark::State& state) {
    Setup& s = SetupFor(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        QFile out(s.target() + QStringLiteral(".transfer"));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const launcher::DownloadResult r = launcher::DownloadToDevice(s.downloadUrl(), out, INT64_MAX);
        if (!r.ok) {
            state.SkipWithError(r.error.toStdString().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// A plain copy of a file of the same size in the same folder.
void BM_RawFileCopy(benchmark::State& state) {
    Setup& s = SetupFor(static_cast<std::size_t>(state.range(0)));
    const std::filesystem::path from(QFile::encodeName(s.source).toStdString());
    const std::filesystem::path to(QFile::encodeName(s.target() + QStringLiteral(".copy")).toStdString());
    for (auto _ : state)
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_LauncherDownload)
    ->ArgName("bytes")
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LauncherTransferOnly)
    ->ArgName("bytes")
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFileCopy)
    ->ArgName("bytes")
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
