/*
 * Gives FormHost its program start and ConsoleHost its windowless answers: messages, errors and
 * addresses are printed to standard error, UTF-8 encoded.
 */
#include "app/model/FormHost.h"

#include <QProcess>
#include <cstdio>

namespace velbrin {

bool FormHost::StartDetached(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

void ConsoleHost::ShowMessage(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

bool ConsoleHost::AskYesCancel(const QString& text) {
    // No input is read; the question is printed with its answer and Yes is returned.
    std::fprintf(stderr, "%s: Yes\n", text.toUtf8().constData());
    return true;
}

void ConsoleHost::ReportError(const QString& message) {
    std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
}

void ConsoleHost::OpenUrl(const QString& url) {
    // The address is only printed, never opened.
    std::fprintf(stderr, "open: %s\n", url.toUtf8().constData());
}

}  // namespace velbrin
