/*
 * Tests of ActivityLog and logw. Each line gets a bracketed stamp and is shown on the LogView of
 * its channel. While the file option is on, the line is also appended to a file per channel in the
 * chosen folder. ActivityLog is one shared instance, so the fixture attaches four views and a
 * fresh folder before each test and undoes all of it afterwards. The cases cover channel ranges,
 * clearing a view at 3000 lines, stamps under the test clock, a file that cannot be opened,
 * keeping a file's UTF-16 encoding, and lines written from several threads.
 */
#include "common/Log.h"
#include "common/LogView.h"
#include "tests/support/TestClock.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <thread>

using namespace velbrin;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct LogFixture : ::testing::Test {
    QTemporaryDir dir;
    LogView views[4];
    void SetUp() override {
        for (int i = 0; i < 4; ++i) ActivityLog::instance().attachView(i, &views[i]);
        ActivityLog::instance().setFileFolder(dir.path());
        ActivityLog::instance().setFileOption(false);
    }
    // The views belong to the fixture, so they are detached here before the fixture and its views
    // are destroyed.
    void TearDown() override {
        ActivityLog::instance().detachViews();
        ActivityLog::instance().setFileOption(false);
        ActivityLog::instance().setFileFolder(QString());
    }
};

}  // namespace

TEST_F(LogFixture, LineFormatAndChannels) {
    logw(QStringLiteral("zero"), LogChannel::Main);
    logw(QStringLiteral("three"), 3);
    logw(QStringLiteral("four"), 4);
    logw(QStringLiteral("minus"), -1);
    ASSERT_EQ(views[0].lines().size(), 1);
    EXPECT_TRUE(views[0].lines()[0].startsWith(QLatin1Char('[')));
    EXPECT_TRUE(views[0].lines()[0].endsWith(QStringLiteral("] zero")));
    // Channels 4 and -1 both go to view 3, so it holds "three", "four" and "minus", while view 0
    // still has only its own line.
    EXPECT_EQ(views[3].lines().size(), 3);
    // The file name uses the channel number as given, minus sign included.
    EXPECT_EQ(LogFileName(-1), QStringLiteral("log-1.txt"));
}

TEST_F(LogFixture, ViewIsClearedWholeAfter3000Lines) {
    for (int i = 0; i < 3000; ++i) logw(QStringLiteral("x"), 1);
    EXPECT_EQ(views[1].lines().size(), 3000);
    // The line after 3000 clears the view and is not shown itself; only the line after it starts
    // the view again.
    logw(QStringLiteral("3001"), 1);
    EXPECT_TRUE(views[1].lines().isEmpty());
    logw(QStringLiteral("next"), 1);
    ASSERT_EQ(views[1].lines().size(), 1);
    EXPECT_TRUE(views[1].lines()[0].endsWith(QStringLiteral("next")));
}

TEST_F(LogFixture, FileOptionIsReadAtEveryLineAndFilesArePerChannel) {
    logw(QStringLiteral("before"), 3);
    ActivityLog::instance().setFileOption(true);
    logw(QStringLiteral("셋"), 3);
    logw(QStringLiteral("넷"), 4);
    ActivityLog::instance().setFileOption(false);
    logw(QStringLiteral("after"), 3);
    const QByteArray three = ReadAll(dir.filePath(QStringLiteral("log3.txt")));
    // Only the line written while the option was on reaches the file, so "before" and "after" are
    // missing from it.
    EXPECT_EQ(three.count("\r\n"), 1);
    EXPECT_TRUE(three.endsWith(QStringLiteral("] 셋\r\n").toUtf8()));
    EXPECT_TRUE(
        ReadAll(dir.filePath(QStringLiteral("log4.txt"))).endsWith(QStringLiteral("] 넷\r\n").toUtf8()));
    views[3].clear();  // clearing a view leaves its file alone
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("log3.txt"))), three);
}

TEST_F(LogFixture, StampsFollowTheClockWithinASecondAndAcrossMidnight) {
    velbrin::testing::ScopedTestClock clock(QDateTime(QDate(2024, 3, 4), QTime(23, 59, 58, 400)));
    struct Step {
        std::int64_t advanceMs;  // before the line
        QTime shown;             // the time the line's stamp must show; null: the date alone
        int day;
    };
    // The clock starts at 23:59:58.400. The steps reach .900 in the same second, then 23:59:59.000
    // and 23:59:59.999. One more millisecond gives exactly midnight, whose stamp is the date
    // alone, followed by 00:00:00.001 and 00:00:01.001.
    const Step steps[] = {
        {0, QTime(23, 59, 58), 4},
        {500, QTime(23, 59, 58), 4},  // the same second: the same stamp
        {100, QTime(23, 59, 59), 4},
        {999, QTime(23, 59, 59), 4},
        {1, QTime(), 5},  // exactly midnight: no time
        {1, QTime(0, 0, 0, 1), 5},
        {1000, QTime(0, 0, 1), 5},
    };
    for (const Step& step : steps) {
        clock.advance(step.advanceMs);
        // The view is cleared each time, so the line just written is its only line.
        views[0].clear();
        logw(QStringLiteral("x"), 0);
        // A null time stands for midnight, for which LogStamp prints only the date.
        const QDateTime at(QDate(2024, 3, step.day), step.shown.isNull() ? QTime(0, 0) : step.shown);
        ASSERT_EQ(views[0].lines().size(), 1);
        EXPECT_EQ(views[0].lines().front(), QLatin1Char('[') + LogStamp(at) + QStringLiteral("] x"))
            << clock.now().toString(Qt::ISODateWithMs).toStdString();
    }
}

TEST_F(LogFixture, UnwritableFileLosesOnlyThatLine) {
    ActivityLog::instance().setFileOption(true);
    const QString path = dir.filePath(QStringLiteral("log2.txt"));
    ASSERT_TRUE(QDir().mkdir(path));  // a folder where the file should be: it cannot be opened
    // The open fails, yet the line still reaches the view.
    logw(QStringLiteral("lost"), 2);
    EXPECT_EQ(views[2].lines().size(), 1);
    ASSERT_TRUE(QDir().rmdir(path));
    // Once the folder is gone the file can be created, and it holds only this line.
    logw(QStringLiteral("kept"), 2);
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(bytes.count("\r\n"), 1);
    EXPECT_TRUE(bytes.endsWith("] kept\r\n"));
}

TEST_F(LogFixture, ExistingUtf16FileKeepsItsEncoding) {
    const QString path = dir.filePath(QStringLiteral("log0.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The two bytes FF FE are the UTF-16LE byte-order mark, and they make the logger keep
        // writing in that encoding.
        f.write(QByteArray("\xFF\xFE", 2));
    }
    ActivityLog::instance().setFileOption(true);
    logw(QStringLiteral("가"), LogChannel::Main);
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(bytes.endsWith(QByteArray("\x00\xAC\r\x00\n\x00", 6)));  // U+AC00 CR LF in UTF-16LE
    // Replaced meanwhile by a file without a mark: the next line is UTF-8 again.
    ASSERT_TRUE(QFile::remove(path));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\r\n");
    }
    // The encoding is chosen again for each line from the file as it is now.
    logw(QStringLiteral("가"), 0);
    EXPECT_TRUE(ReadAll(path).endsWith(QStringLiteral("] 가\r\n").toUtf8()));
}

TEST_F(LogFixture, LinesFromThreadsArriveInEachThreadsOrderWithoutLoss) {
    ActivityLog::instance().setFileOption(true);
    constexpr int perThread = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) logw(QStringLiteral("t%1 %2").arg(t).arg(i), 1);
        });
    for (auto& th : threads) th.join();
    // Lines logged from other threads reach the view only once this thread runs its events.
    QCoreApplication::processEvents();
    ASSERT_EQ(views[1].lines().size(), 4 * perThread);
    // next[t] is the index expected next from thread t, so the lines of different threads may mix
    // freely but each thread's own lines must appear in order.
    int next[4] = {0, 0, 0, 0};
    for (const QString& line : views[1].lines()) {
        const QStringList words = line.section(QStringLiteral("] "), 1).split(QLatin1Char(' '));
        const int t = words[0].mid(1).toInt();
        EXPECT_EQ(words[1].toInt(), next[t]++);
    }
    const QByteArray file = ReadAll(dir.filePath(QStringLiteral("log1.txt")));
    EXPECT_EQ(file.count("\r\n"), 4 * perThread);
    // Every file line starts with '[' and ends in CR, so no line was split or mixed with another.
    for (const QByteArray& line : file.split('\n'))
        if (!line.isEmpty()) {
            EXPECT_TRUE(line.startsWith('[') && line.endsWith('\r')) << line.constData();
        }
}
