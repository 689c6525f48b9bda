/*
 * Catches any exception that escapes Qt's event delivery and hands its text to the report set by
 * setErrorReport, or writes it to stderr when no report is set.
 */
#include "app/qt/VelbrinApplication.h"

#include <cstdio>
#include <exception>

namespace velbrin {

VelbrinApplication::VelbrinApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Velbrin5"));
}

bool VelbrinApplication::notify(QObject* receiver, QEvent* event) {
    QString message;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("unknown error");
    }
    if (report_)
        report_(message);
    else
        std::fprintf(stderr, "error: %s\n", message.toUtf8().constData());
    // The failed event counts as not handled, and the program goes on.
    return false;
}

}  // namespace velbrin
