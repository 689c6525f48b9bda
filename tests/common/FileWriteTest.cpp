/*
 * Tests of the text-file writer and the decoder. WriteTextFile replaces a file whole, as UTF-8
 * with CR LF line ends, and leaves no temporary file beside it. When it cannot write, it throws
 * FileError and keeps the old content. DecodeText reads UTF-8 with or without a mark, UTF-16LE
 * with a mark, and CP949 bytes.
 */
#include "common/FileWrite.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

using namespace velbrin;

namespace {
// An unreadable or missing file gives an empty array, so a failed write shows up as a mismatch and
// not as an error here.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(FileWrite, WritesUtf8WithCrLfAndReplacesWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    WriteTextFile(path, QStringLiteral("첫 줄\r\nsecond"));
    WriteTextFile(path, QStringLiteral("키워드"));
    // Only the second text remains, and the writer adds a closing CR LF to text that lacks one.
    EXPECT_EQ(ReadAll(path), QStringLiteral("키워드\r\n").toUtf8());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("a.txt")});  // no temporaries
}

TEST(FileWrite, FailedWriteKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.txt"));
    WriteTextFile(path, QStringLiteral("old"));
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);  // folder no longer writable
    // A process that can still create a file in the read-only folder, such as one run as root,
    // cannot make the write fail, so the check is skipped there.
    const bool root = QFile(dir.filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly);
    if (!root) {
        EXPECT_THROW(WriteTextFile(path, QStringLiteral("new")), FileError);
        EXPECT_EQ(ReadAll(path), QByteArray("old\r\n"));
    }
    // Write permission is restored so the temporary folder can be removed, and so the next write
    // fails only because its parent folder does not exist.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_THROW(WriteTextFile(dir.filePath(QStringLiteral("missing/x.txt")), QStringLiteral("x")),
                 FileError);
}

TEST(FileWrite, DecodeHonoursBomAndFallsBackToCp949) {
    const QString korean = QStringLiteral("키워드");
    EXPECT_EQ(DecodeText(korean.toUtf8()), korean);
    EXPECT_EQ(DecodeText(QByteArray("\xEF\xBB\xBF") + korean.toUtf8()), korean);
    EXPECT_EQ(DecodeText(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)(korean)),
              korean);
    QStringEncoder cp949("CP949");
    ASSERT_TRUE(cp949.isValid());
    // CP949 bytes carry no mark and are not valid UTF-8, so DecodeText reaches them only through
    // its last choice.
    EXPECT_EQ(DecodeText(cp949(korean)), korean);
}
