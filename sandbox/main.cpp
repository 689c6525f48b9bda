// velbrin-sandbox: the sandbox ad centre as its own process, for the demo and for manual checks.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "sandbox/Sandbox.h"

namespace {

// Set by the signal handler and polled by the main loop; sig_atomic_t is the type a handler may
// write.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
    g_stop = 1;
}

// Printed for any unknown option or bad value; the returned 2 becomes the process exit status.
int Usage() {
    std::fprintf(
        stderr,
        "usage: velbrin-sandbox [--port N] [--seed S] [--tls | --cert FILE --key FILE]\n"
        "                       [--token-lifetime SECONDS] [--click-seconds N] [--rtt-ms N]\n"
        "                       [--server-ms N] [--moving-market SEED] [--market NAME] [--rate-limit N]\n"
        "                       [--release-key PEM] [--release-bytes N] [--release-pace MS]\n"
        "                       [--release-statement-expires YYYY-MM-DDTHH:MM:SSZ]\n"
        "  --tls              make a test CA and server certificate; the CA file is printed on stderr\n"
        "  --rtt-ms N         act as a server N ms of round trip away: connecting, every TLS flight\n"
        "                     and every answer wait that long\n"
        "  --server-ms N      a preview or a bid update takes the server N ms more to answer\n"
        "  --click-seconds N  charge one click to every shown own ad each N seconds (0 = off, default 30)\n"
        "  --moving-market SEED  rivals' bids drift, enter and leave at every preview (seeded)\n"
        "  --market NAME      a moving market of that kind: moving, calm, falling, rising, bunched,\n"
        "                     churning (seeded by --moving-market, else 1)\n"
        "  --rate-limit N     let each customer make N calls a second; more are answered 429\n"
        "  --release-key PEM  sign the release program with this Ed25519 private key\n"
        "  --release-bytes N  serve a release program of N bytes (the script, padded)\n"
        "  --release-pace MS  pause MS after each 16 KiB of the download\n"
        "  --release-statement-expires T  publish the signed version statement, valid until T (UTC)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velbrin::sandbox;
    Options options;
    bool tls = false;
    int clickSeconds = 30;
    Release release;
    MarketMotion motion;
    std::string releaseKeyFile;
    long long releaseBytes = 0;
    std::string madeCertDir;  // the certificates made for --tls go when the sandbox ends
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value but comes last on the line fails this test and falls to the
        // final else, which prints usage.
        const bool hasValue = i + 1 < argc;
        if (arg == "--tls") {
            tls = true;
        } else if (arg == "--port" && hasValue) {
            // strtol gives 0 for non-numeric text, so only values outside 0..65535 are refused
            // here.
            const long port = std::strtol(argv[++i], nullptr, 10);
            if (port < 0 || port > 65535) return Usage();
            options.port = static_cast<std::uint16_t>(port);
        } else if (arg == "--seed" && hasValue) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--cert" && hasValue) {
            options.certFile = argv[++i];
        } else if (arg == "--key" && hasValue) {
            options.keyFile = argv[++i];
        } else if (arg == "--token-lifetime" && hasValue) {
            options.tokenLifetimeSeconds = std::atoi(argv[++i]);
        } else if (arg == "--rtt-ms" && hasValue) {
            options.rttMs = std::atoi(argv[++i]);
            if (options.rttMs < 0 || options.rttMs > 10000) return Usage();
        } else if (arg == "--server-ms" && hasValue) {
            options.serverMs = std::atoi(argv[++i]);
            if (options.serverMs < 0 || options.serverMs > 60000) return Usage();
        } else if (arg == "--moving-market" && hasValue) {
            motion.on = true;
            motion.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--market" && hasValue) {
            // The named market takes its seed from any --moving-market seen so far, so that option
            // must come earlier on the line to apply. A later --moving-market changes only the on
            // flag and seed of the named market.
            const std::optional<MarketMotion> named = NamedMarket(argv[++i], motion.seed);
            if (!named) return Usage();
            motion = *named;
        } else if (arg == "--rate-limit" && hasValue) {
            options.requestsPerSecond = std::atoi(argv[++i]);
            if (options.requestsPerSecond < 0) return Usage();
        } else if (arg == "--click-seconds" && hasValue) {
            clickSeconds = std::atoi(argv[++i]);
        } else if (arg == "--release-key" && hasValue) {
            releaseKeyFile = argv[++i];
        } else if (arg == "--release-bytes" && hasValue) {
            releaseBytes = std::atoll(argv[++i]);
            // Sizes up to 1 GiB (1 << 30 bytes) are accepted.
            if (releaseBytes < 0 || releaseBytes > (1LL << 30)) return Usage();
        } else if (arg == "--release-pace" && hasValue) {
            release.paceMs = std::atoi(argv[++i]);
        } else if (arg == "--release-statement-expires" && hasValue) {
            release.statementExpires = argv[++i];
        } else {
            return Usage();
        }
    }
    // --tls makes certificates only when no --cert was given; with --cert, the given files are
    // used.
    if (tls && options.certFile.empty()) {
        try {
            const TestCertificates certs = MakeTestCertificates();
            options.certFile = certs.certFile;
            options.keyFile = certs.keyFile;
            madeCertDir = certs.dir;
            // The CA path goes to stderr, so stdout carries only the base URL.
            std::fprintf(stderr, "CA file: %s\n", certs.caFile.c_str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velbrin-sandbox: %s\n", e.what());
            return 1;
        }
    }

    if (!releaseKeyFile.empty()) {
        std::ifstream key(releaseKeyFile);
        std::stringstream pem;
        pem << key.rdbuf();
        release.signingKey = pem.str();
        // The stream is tested after the read, so a file that cannot be opened or read is reported
        // here. Whether the contents form an Ed25519 key is checked only when signing.
        if (!key) {
            std::fprintf(stderr, "velbrin-sandbox: cannot read %s\n", releaseKeyFile.c_str());
            return 1;
        }
    }
    // Padding only grows the program. For example, a 200-byte program with --release-bytes 1000
    // gets "#" and 799 x's, exactly 1000 bytes, while a smaller or zero size leaves it as is. pad
    // is at least 1 here, so pad - 1 cannot wrap.
    if (static_cast<std::size_t>(releaseBytes) > release.program.size()) {
        const std::size_t pad = static_cast<std::size_t>(releaseBytes) - release.program.size();
        release.program += "#" + std::string(pad - 1, 'x');  // a comment line: the script still runs
    }

    // Removes the --tls folder, if one was made, on both the start-failure path and the normal
    // exit path.
    auto removeCerts = [&] {
        if (!madeCertDir.empty()) std::filesystem::remove_all(madeCertDir);
    };
    Server server(options);
    if (!server.start()) {
        std::fprintf(stderr, "velbrin-sandbox: cannot listen on 127.0.0.1:%u\n", unsigned(options.port));
        removeCerts();
        return 1;
    }
    // Release and market settings are handed to the server after it has started listening.
    server.setRelease(release);
    server.setMarketMotion(motion);
    // The base URL is the single line on stdout, flushed at once so a process reading the pipe
    // gets it without waiting for exit.
    std::printf("%s\n", server.baseUrl().c_str());
    std::fflush(stdout);

    // Handlers are installed only after start, so a signal during setup still ends the process the
    // default way.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    int ticks = 0;
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Each tick is 100 ms, so N seconds is N*10 ticks; the default 30 charges a click every
        // 300 ticks. A value of 0 or less never charges.
        if (clickSeconds > 0 && ++ticks >= clickSeconds * 10) {
            ticks = 0;
            server.chargeClicks(1);
        }
    }
    // The loop ends only through SIGINT or SIGTERM, and the server is stopped before its
    // certificate folder is removed.
    server.stop();
    removeCerts();
    return 0;
}
