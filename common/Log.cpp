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
#include <cstdio>
#include <limits>
#include <mutex>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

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

// A log file opened to append, unbuffered: the C library's stream, since a QFile asks the file's status
// and seeks twice more on every open, which costs as much again as the append itself.
class AppendFile {
  public:
    explicit AppendFile(const QString& name) {
#ifdef _WIN32
        file_ = _wfopen(reinterpret_cast<const wchar_t*>(name.utf16()), L"a+b");
#else
        // Created 0600: the log holds ids, customer numbers, keywords and bids.
        const int fd =
            ::open(QFile::encodeName(name).constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        file_ = fd >= 0 ? ::fdopen(fd, "a+b") : nullptr;
        if (fd >= 0 && !file_) ::close(fd);
#endif
        if (file_) std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    ~AppendFile() {
        if (file_) std::fclose(file_);
    }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    bool isOpen() const {
        return file_ != nullptr;
    }
    // Where the file ends now; -1 when unknown. (The stream's own seek to the end asks the file's status
    // first.)
    qint64 end() {
#ifdef _WIN32
        return std::fseek(file_, 0, SEEK_END) == 0 ? static_cast<qint64>(std::ftell(file_)) : -1;
#else
        return static_cast<qint64>(::lseek(fileno(file_), 0, SEEK_END));
#endif
    }
    // The encoding its byte-order mark shows; UTF-8 (the 8-bit code page) without one.
    QStringConverter::Encoding encodingOfHead() {
        unsigned char head[2] = {};
        const bool read = std::fseek(file_, 0, SEEK_SET) == 0 && std::fread(head, 1, 2, file_) == 2;
        std::fseek(file_, 0, SEEK_END);  // a write after a read needs a seek between
        if (read && head[0] == 0xFF && head[1] == 0xFE) return QStringConverter::Utf16LE;
        if (read && head[0] == 0xFE && head[1] == 0xFF) return QStringConverter::Utf16BE;
        return QStringConverter::Utf8;
    }
    // Appends in one write, whoever else appends; false when not all of it was written.
    bool append(const QByteArray& bytes) {
        return std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file_) ==
               static_cast<size_t>(bytes.size());
    }

  private:
    std::FILE* file_ = nullptr;
};

}  // namespace

// Appends one CR LF line, keeping the encoding that an existing file's byte-order mark shows.
void ActivityLog::appendToFile(int logMode, const QString& line) {
    std::lock_guard lock(state().fileLock);
    const QString name =
        state().folder.isEmpty() ? LogFileName(logMode) : QDir(state().folder).filePath(LogFileName(logMode));
    AppendFile file(name);
    if (!file.isOpen()) return;  // a busy or unwritable file loses this line only
    const qint64 end = file.end();
    const auto mark = state().marks.constFind(name);
    const QStringConverter::Encoding encoding =
        end >= 0 && mark != state().marks.cend() && mark->end == end ? mark->encoding : file.encodingOfHead();
    const QString text = line + QStringLiteral("\r\n");
    const QByteArray bytes = encoding == QStringConverter::Utf8
                                 ? text.toUtf8()
                                 : QByteArray(QStringEncoder(encoding).encode(text));
    if (file.append(bytes) && end >= 0)
        state().marks.insert(name, {encoding, end + bytes.size()});
    else
        state().marks.remove(name);
}

namespace {
thread_local std::vector<HeldLine>* t_held = nullptr;
}  // namespace

ScopedLogHold::ScopedLogHold(std::vector<HeldLine>* into) : outer_(t_held) {
    t_held = into;
}

ScopedLogHold::~ScopedLogHold() {
    t_held = outer_;
}

void WriteHeld(std::vector<HeldLine>& lines) {
    for (const HeldLine& line : lines) logw(line.text, line.logMode);
    lines.clear();
}

bool logw(const QString& str, int logMode) {
    if (t_held) {
        t_held->push_back({logMode, str});
        return true;
    }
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
