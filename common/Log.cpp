#include "common/Log.h"

#include "common/Clock.h"
#include "common/LogView.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QStringEncoder>
#include <QThread>
#include <array>
#include <mutex>

namespace velbrin {

struct ActivityLog::State {
    std::mutex viewsLock;
    std::array<QPointer<LogView>, 4> views;
    Sink sink;
    std::mutex fileLock;  // one append at a time, so lines never interleave
    QString folder;
};

ActivityLog::State& ActivityLog::state() {
    static State s;
    return s;
}

ActivityLog& ActivityLog::instance() {
    static ActivityLog log;
    return log;
}

int LogViewIndex(int logMode) {
    return logMode >= 0 && logMode <= 2 ? logMode : 3;
}

QString LogFileName(int logMode) {
    return QStringLiteral("log%1.txt").arg(logMode);
}

QString LogStamp(const QDateTime& at) {
    const QLocale system = QLocale::system();
    QString stamp = system.toString(at.date(), QLocale::ShortFormat);
    if (at.time() != QTime(0, 0)) stamp += QLatin1Char(' ') + system.toString(at.time(), QLocale::LongFormat);
    return stamp;
}

QString LogLine(const QString& text) {
    return QLatin1Char('[') + LogStamp(CurrentClock().now()) + QStringLiteral("] ") + text;
}

void ActivityLog::attachView(int index, LogView* view) {
    std::lock_guard lock(state().viewsLock);
    state().views.at(static_cast<size_t>(index)) = view;
}

void ActivityLog::detachViews() {
    std::lock_guard lock(state().viewsLock);
    for (auto& v : state().views) v = nullptr;
}

void ActivityLog::setFileFolder(const QString& folder) {
    std::lock_guard lock(state().fileLock);
    state().folder = folder;
}

void ActivityLog::setSink(Sink sink) {
    std::lock_guard lock(state().viewsLock);
    state().sink = std::move(sink);
}

void ActivityLog::write(const QString& text, int logMode) {
    const QString line = LogLine(text);
    {
        std::lock_guard lock(state().viewsLock);
        if (state().sink) state().sink(logMode, line);
        if (LogView* view = state().views[static_cast<size_t>(LogViewIndex(logMode))]) {
            if (view->thread() == QThread::currentThread()) {
                view->append(line);
            } else {
                // Queued calls to one receiver keep each sending thread's order.
                QPointer<LogView> guarded(view);
                QMetaObject::invokeMethod(
                    view,
                    [guarded, line] {
                        if (guarded) guarded->append(line);
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    if (fileOption()) appendToFile(logMode, line);
}

// Appends one CR LF line, keeping the encoding that an existing file's byte-order mark shows.
void ActivityLog::appendToFile(int logMode, const QString& line) {
    std::lock_guard lock(state().fileLock);
    const QString name =
        state().folder.isEmpty() ? LogFileName(logMode) : QDir(state().folder).filePath(LogFileName(logMode));
    QFile file(name);
    if (!file.open(QIODevice::ReadWrite)) return;  // a busy or unwritable file loses this line only
    const QByteArray head = file.read(2);
    const QString text = line + QStringLiteral("\r\n");
    QByteArray bytes;
    if (head == QByteArray("\xFF\xFE", 2)) {
        bytes = QStringEncoder(QStringConverter::Utf16LE).encode(text);
    } else if (head == QByteArray("\xFE\xFF", 2)) {
        bytes = QStringEncoder(QStringConverter::Utf16BE).encode(text);
    } else {
        bytes = text.toUtf8();
    }
    file.seek(file.size());
    file.write(bytes);
}

bool logw(const QString& str, int logMode) {
    ActivityLog::instance().write(str, logMode);
    return true;
}

void LogView::append(const QString& line) {
    lines_.append(line);
    if (lines_.size() > MaxLines) {
        clear();
        return;
    }
    Q_EMIT lineAppended(line);
}

void LogView::clear() {
    lines_.clear();
    Q_EMIT cleared();
}

}  // namespace velbrin
