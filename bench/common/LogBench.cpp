// The activity log's cost per line with "로그 정보 pc에 기록 하기" ticked: logw stamps the line, hands it to
// the page's view and appends it to "log0.txt", opening the file for every line (so a busy or removed
// file loses that line only). Measured with the file already 10 000 and 1 000 000 lines long: the cost
// per line must not grow with the file. The floor is a bare append of the same bytes to a file of the
// same length (open, write, close), what any per-line append costs the system.
#include "common/Log.h"
#include "common/LogView.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velbrin;

namespace {

const QString kText = QStringLiteral("[강남역 맛집 추천] 현재순위 3 → 목표순위 2, 입찰가 1230원 → 1240원");

// A log file of `lines` lines like the ones logw writes, in a fresh folder.
struct LogFile {
    QTemporaryDir dir;
    QString path;
    explicit LogFile(qint64 lines) : path(dir.filePath(LogFileName(0))) {
        const QByteArray line = (LogLine(kText) + QStringLiteral("\r\n")).toUtf8();
        QByteArray block;
        for (int i = 0; i < 1000; ++i) block += line;
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        for (qint64 written = 0; written < lines; written += 1000) file.write(block);
    }
};

void BM_LogwLineToFile(benchmark::State& state) {
    LogFile file(state.range(0));
    LogView view;
    ActivityLog& log = ActivityLog::instance();
    log.attachView(0, &view);
    log.setFileFolder(file.dir.path());
    log.setFileOption(true);
    for (auto _ : state) logw(kText, LogChannel::Main);
    log.setFileOption(false);
    log.setFileFolder(QString());
    log.attachView(0, nullptr);
    state.counters["file_lines"] = static_cast<double>(state.range(0));
}

void BM_BareLineAppend(benchmark::State& state) {
    LogFile file(state.range(0));
    const QByteArray line = (LogLine(kText) + QStringLiteral("\r\n")).toUtf8();
    const QByteArray name = QFile::encodeName(file.path);
    for (auto _ : state) {
        const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0 || ::write(fd, line.constData(), static_cast<size_t>(line.size())) != line.size()) {
            state.SkipWithError("the file cannot be appended to");
            break;
        }
        ::close(fd);
    }
    state.counters["file_lines"] = static_cast<double>(state.range(0));
}

}  // namespace

// A fixed number of lines, so that the file stays near its starting length.
BENCHMARK(BM_LogwLineToFile)
    ->ArgName("lines")
    ->Arg(10000)
    ->Arg(1000000)
    ->Iterations(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLineAppend)
    ->ArgName("lines")
    ->Arg(10000)
    ->Arg(1000000)
    ->Iterations(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
