#include "common/Log.h"

#include "common/Clock.h"
#include "common/LogView.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QStringEncoder>
#include <QThread>
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>

namespace velbrin {

struct ActivityLog::State {
    std::mutex viewsLock;
    std::array<QPointer<LogView>, 4> views;
    Sink sink;
    std::mutex fileLock;  // one append at a time, so lines never interleave
    QString folder;
    // What the last append found and left in each file: a file that still ends where it did keeps the
    // encoding its head showed, without reading the head again.
    struct Mark {
        QStringConverter::Encoding encoding;
        qint64 end;
    };
    QHash<QString, Mark> marks;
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

namespace {

// The stamp of the clock's now. Formatting the local time costs a time-zone lookup, so each thread keeps
// the stamp of its last second: the lines of the same second reuse it. A whole second is formatted
// afresh every time, since exactly midnight leaves the time out.
QString CurrentStamp() {
    thread_local std::int64_t keptSecond = std::numeric_limits<std::int64_t>::min();
    thread_local QString kept;
    const std::int64_t ms = CurrentClock().msecsSinceEpoch();
    const std::int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (second == keptSecond && ms % 1000 != 0) return kept;
    QString stamp = LogStamp(QDateTime::fromMSecsSinceEpoch(ms));
    if (ms % 1000 != 0 && !QLocale::system().timeFormat(QLocale::LongFormat).contains(QLatin1Char('z'))) {
        keptSecond = second;
        kept = stamp;
    }
    return stamp;
}

}  // namespace

QString LogLine(const QString& text) {
    return QLatin1Char('[') + CurrentStamp() + QStringLiteral("] ") + text;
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

namespace {

// The encoding a file's byte-order mark shows; UTF-8 (the 8-bit code page) without one.
QStringConverter::Encoding EncodingOfHead(QFile& file) {
    char head[2] = {};
    if (!file.seek(0) || file.read(head, 2) != 2) return QStringConverter::Utf8;
    if (head[0] == '\xFF' && head[1] == '\xFE') return QStringConverter::Utf16LE;
    if (head[0] == '\xFE' && head[1] == '\xFF') return QStringConverter::Utf16BE;
    return QStringConverter::Utf8;
}

}  // namespace

// Appends one CR LF line, keeping the encoding that an existing file's byte-order mark shows.
void ActivityLog::appendToFile(int logMode, const QString& line) {
    std::lock_guard lock(state().fileLock);
    const QString name =
        state().folder.isEmpty() ? LogFileName(logMode) : QDir(state().folder).filePath(LogFileName(logMode));
    QFile file(name);
    // Appending without a buffer: the line goes out in one write at the end, whoever else appends.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return;                     // a busy or unwritable file loses this line only
    const qint64 end = file.pos();  // opened at its end
    const auto mark = state().marks.constFind(name);
    const QStringConverter::Encoding encoding =
        mark != state().marks.cend() && mark->end == end ? mark->encoding : EncodingOfHead(file);
    const QString text = line + QStringLiteral("\r\n");
    const QByteArray bytes = encoding == QStringConverter::Utf8
                                 ? text.toUtf8()
                                 : QByteArray(QStringEncoder(encoding).encode(text));
    if (file.write(bytes) == bytes.size())
        state().marks.insert(name, {encoding, end + bytes.size()});
    else
        state().marks.remove(name);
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
