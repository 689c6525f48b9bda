/*
 * Tests how option-file names are built from account and group ids. Ordinary ids pass through
 * unchanged; path separators, dot-only names, drive colons, control characters, the percent sign
 * and characters not allowed in file names are percent-encoded, so decoding gives the id back. The
 * path joins the data folder, CONF, the encoded account, an underscore, the encoded key and
 * ".txt". The fixture test saves and reloads options under hostile ids in a temporary folder, then
 * walks every file written.
 */
#include "bidding/OptionFilePath.h"
#include "tests/bidding/OptionFileFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtPrinters.h"

#include <QDirIterator>
#include <QFileInfo>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// One id and the exact name part it must become.
struct PartCase {
    QString part;
    QString fileNamePart;
};

// Ordinary ids keep their plain names (existing files still load); anything that could leave the
// folder, name a drive or a stream, or end the name early is percent-encoded.
TEST(OptionFilePath, PartsAreKeptOrEncoded) {
    // The percent sign is encoded too ("100%" becomes "100%25"), so decoding a name that already
    // holds "%xx" still returns the original id.
    const std::vector<PartCase> cases = {
        {QStringLiteral("jinho123"), QStringLiteral("jinho123")},
        {QStringLiteral("grp-a001-01-000000012345678"), QStringLiteral("grp-a001-01-000000012345678")},
        {QStringLiteral("label.v2_x y"), QStringLiteral("label.v2_x y")},
        {QStringLiteral("홍길동"), QStringLiteral("홍길동")},
        {QString(), QString()},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("..%2F..%2Fetc%2Fpasswd")},
        {QStringLiteral("..\\..\\Windows"), QStringLiteral("..%5C..%5CWindows")},
        {QStringLiteral(".."), QStringLiteral("%2E%2E")},
        {QStringLiteral("."), QStringLiteral("%2E")},
        {QStringLiteral("C:\\Users\\x"), QStringLiteral("C%3A%5CUsers%5Cx")},
        {QStringLiteral("D:evil"), QStringLiteral("D%3Aevil")},
        {QStringLiteral("/abs"), QStringLiteral("%2Fabs")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("a%00b")},
        {QStringLiteral("line\nbreak"), QStringLiteral("line%0Abreak")},
        {QStringLiteral("100%"), QStringLiteral("100%25")},
        {QStringLiteral("a*b?c\"d<e>f|g"), QStringLiteral("a%2Ab%3Fc%22d%3Ce%3Ef%7Cg")},
    };
    for (const PartCase& c : cases) {
        const QString encoded = OptionFileNamePart(c.part);
        EXPECT_EQ(encoded, c.fileNamePart) << c.part.toStdString();
        // Reversible: decoding gives the id back.
        EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(encoded.toUtf8())), c.part);
    }
}

TEST(OptionFilePath, LayoutOfThePath) {
    EXPECT_EQ(OptionFilePath(QStringLiteral("/data"), QStringLiteral("jinho123"), QStringLiteral("grp-1")),
              QStringLiteral("/data/CONF/jinho123_grp-1.txt"));
    // A trailing slash on the data folder adds no second separator, and both parts are encoded
    // independently around the underscore.
    EXPECT_EQ(OptionFilePath(QStringLiteral("/data/"), QStringLiteral("../x"), QStringLiteral("/etc/y")),
              QStringLiteral("/data/CONF/..%2Fx_%2Fetc%2Fy.txt"));
}

TEST_F(OptionFiles, HostileIdsStayInsideTheConfFolder) {
    const QStringList hostile = {QStringLiteral("../../outside"), QStringLiteral("/tmp/outside"),
                                 QStringLiteral(".."), QStringLiteral("..\\outside"),
                                 QStringLiteral("C:outside")};
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1")});
    // Option cells start empty, so reading 8 back after the load shows the saved file was found
    // and parsed.
    grid.setCell(KeywordGrid::TargetRank, 0, QStringLiteral("8"));
    LogCapture log;
    for (const QString& id : hostile) {
        // The same hostile id serves as both account and key, so both name parts go through the
        // encoding.
        SaveKeywordOptions(data(), grid, id, id);
        KeywordGrid loaded;
        AddKeywordRows(loaded, {QStringLiteral("k1")});
        EXPECT_TRUE(LoadKeywordOptions(data(), id, id, loaded, LogChannel::Main)) << id.toStdString();
        EXPECT_EQ(loaded.cell(KeywordGrid::TargetRank, 0), QStringLiteral("8"));
    }
    // Every file written is a direct child of CONF, one per id.
    QStringList files;
    // Hidden files and subfolders are included, so a name starting with a dot or a file in a
    // nested folder is still seen.
    QDirIterator it(data(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        EXPECT_EQ(info.absolutePath(), QFileInfo(OptionFolder(data())).absoluteFilePath());
        files.append(info.fileName());
    }
    // One file per id means no two hostile ids were encoded to the same name and none was written
    // where the walk cannot find it.
    EXPECT_EQ(files.size(), hostile.size());
}

}  // namespace
