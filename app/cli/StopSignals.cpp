/*
 * Turns SIGTERM and SIGINT into bytes on a pipe, since the handler only writes the signal's number
 * there. A detached thread blocked on the pipe's other end logs the signal and asks for the run's
 * stop. The pipe and handlers are set up once; a later call, or a failed pipe, installs nothing.
 */
#include "app/cli/StopSignals.h"

#include "common/Log.h"
#include "common/Wait.h"

#include <unistd.h>
#include <QString>
#include <csignal>
#include <thread>

namespace velbrin {

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

void StopRunOnSignals() {
    if (g_pipe[0] >= 0 || ::pipe(g_pipe) != 0) return;
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // the default again: a second signal ends the process
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::thread([] {
        unsigned char signal = 0;
        // Retries until exactly one byte has been read.
        while (::read(g_pipe[0], &signal, 1) != 1) {
        }
        const QString name = signal == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
        logw(QStringLiteral("headless: %1 - 진행중인 키워드 후 중지").arg(name), LogChannel::Main);
        RequestShutdown();
    }).detach();
}

}  // namespace velbrin
