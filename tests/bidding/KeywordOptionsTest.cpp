/*
 * Tests for reading and writing a group's keyword option file through LoadKeywordOptions and
 * SaveKeywordOptions, with a KeywordGrid standing in for the table. The OptionFiles fixture writes
 * records or raw bytes to the file for the fixture's account and group. AddKeywordRows gives each
 * row its keyword id. The checks then read the six option cells with options(), or the lines
 * LogCapture takes from each channel. A record is a run of '^'-separated fields ending in "||",
 * and a saved file ends in "\r\n". DebugMode is a shared flag, so each test that sets it clears it
 * right after the call, before later tests run.
 */
#include "bidding/KeywordColumns.h"
#include "bidding/KeywordOptions.h"
#include "common/SharedState.h"
#include "tests/bidding/OptionFileFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtPrinters.h"

#include <QFile>
#include <QFileInfo>

using namespace velbrin;
using namespace velbrin::testing;

namespace {

// A file that cannot be opened reads as "<missing>". A save that wrote nothing then fails the byte
// comparison even where the expected content is just "\r\n".
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Builds expectations from UTF-8 literals, so Korean text compares equal to grid cells decoded
// from UTF-8.
QStringList L(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* s : items) out.append(QString::fromUtf8(s));
    return out;
}

// ---- Defaults and limits applied on load ----

struct LimitCase {
    // Used as the generated test's name by the naming lambda of the instantiation.
    const char* name;
    // Field numbers are positions in the record: 4 target rank, 6 max bid, 7 min bid, 8 device, 9
    // step, 10 region, as the cases below show.
    std::vector<std::pair<int, const char*>> fields;  // record fields changed from the base record
    QStringList expected;                             // TargetRank, MaxBid, MinBid, Device, BidStep, Region
};

class OptionLimits : public OptionFiles, public ::testing::WithParamInterface<LimitCase> {};

// The default OptionRecord alone loads as rank 3, max 5000, min 100, PC, step 20, region 09680101
// (the "Plain" case), so each case changes only the fields it names. Its single record must match
// the row k1 for any cell to fill.
TEST_P(OptionLimits, LoadedCells) {
    OptionRecord record;
    for (const auto& [field, text] : GetParam().fields) record.set(field, QString::fromUtf8(text));
    writeRecords(record.text());
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1")});
    LogCapture log;
    EXPECT_TRUE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::Main));
    EXPECT_EQ(options(grid, 0), GetParam().expected);
}

// Read together, the cases show the clamps. Rank keeps only its digits ("3위" becomes 3, "007"
// becomes 7, empty becomes 0). Max falls back to 100000 when zero, empty, above 100000 or too
// long, and its commas are dropped. Min below 70 is raised to 70. A step above 500 or "0050"
// becomes 10. An empty or eleven-character region gives 09680101. Device is only trimmed.
INSTANTIATE_TEST_SUITE_P(
    Records, OptionLimits,
    ::testing::Values(
        LimitCase{"Plain", {}, L({"3", "5000", "100", "PC", "20", "09680101"})},
        LimitCase{"RankLeadingZeros", {{4, "007"}}, L({"7", "5000", "100", "PC", "20", "09680101"})},
        LimitCase{"RankEmpty", {{4, ""}}, L({"0", "5000", "100", "PC", "20", "09680101"})},
        LimitCase{"RankNotDigits", {{4, "3위"}}, L({"3", "5000", "100", "PC", "20", "09680101"})},
        LimitCase{"MaxZero", {{6, "0"}}, L({"3", "100000", "100", "PC", "20", "09680101"})},
        LimitCase{"MaxEmpty", {{6, ""}}, L({"3", "100000", "100", "PC", "20", "09680101"})},
        LimitCase{"MaxAbove", {{6, "100001"}}, L({"3", "100000", "100", "PC", "20", "09680101"})},
        LimitCase{"MaxAtLimit", {{6, "100000"}}, L({"3", "100000", "100", "PC", "20", "09680101"})},
        LimitCase{
            "MaxHuge", {{6, "99999999999999999999999"}}, L({"3", "100000", "100", "PC", "20", "09680101"})},
        LimitCase{"MaxWithComma", {{6, "1,500"}}, L({"3", "1500", "100", "PC", "20", "09680101"})},
        LimitCase{"MinBelow", {{7, "50"}}, L({"3", "5000", "70", "PC", "20", "09680101"})},
        LimitCase{"MinZero", {{7, "0"}}, L({"3", "5000", "70", "PC", "20", "09680101"})},
        LimitCase{"MinAtLimit", {{7, "70"}}, L({"3", "5000", "70", "PC", "20", "09680101"})},
        LimitCase{"MinMinusSignDrops", {{7, "-100"}}, L({"3", "5000", "100", "PC", "20", "09680101"})},
        LimitCase{"StepThousand", {{9, "1000"}}, L({"3", "5000", "100", "PC", "10", "09680101"})},
        LimitCase{"StepAbove500", {{9, "501"}}, L({"3", "5000", "100", "PC", "10", "09680101"})},
        LimitCase{"StepAt500", {{9, "500"}}, L({"3", "5000", "100", "PC", "500", "09680101"})},
        LimitCase{"StepFourDigitsWithZero", {{9, "0050"}}, L({"3", "5000", "100", "PC", "10", "09680101"})},
        LimitCase{"StepSmallKept", {{9, "5"}}, L({"3", "5000", "100", "PC", "5", "09680101"})},
        LimitCase{"RegionEmpty", {{10, ""}}, L({"3", "5000", "100", "PC", "20", "09680101"})},
        LimitCase{"RegionEleven", {{10, "12345678901"}}, L({"3", "5000", "100", "PC", "20", "09680101"})},
        LimitCase{"RegionTen", {{10, "1234567890"}}, L({"3", "5000", "100", "PC", "20", "1234567890"})},
        LimitCase{"RegionBlanks", {{10, " 09110101 "}}, L({"3", "5000", "100", "PC", "20", "09110101"})},
        LimitCase{"DeviceTrimmed", {{8, " MOBILE "}}, L({"3", "5000", "100", "MOBILE", "20", "09680101"})},
        LimitCase{"DeviceOtherwiseUnchanged",
                  {{8, "Mobile"}},
                  L({"3", "5000", "100", "Mobile", "20", "09680101"})}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Loading ----

// Saved files are read back by position: the record's columns are pinned to the table's numbers.
TEST(OptionRecord, ColumnsInTheFileOrder) {
    // Record field i is written from and read into grid column OptionColumns[i]. The current rank
    // sits at column 5 rather than 4, the region at 40, and the twelfth field maps back to column
    // 0, the tick, as the first one does.
    EXPECT_EQ(std::vector<int>(OptionColumns.begin(), OptionColumns.end()),
              (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 40, 0}));
    // Target rank r has its own column 20 + r, so rank 1 is column 21 and rank 15 is column 35.
    for (int r = 1; r <= 15; ++r) EXPECT_EQ(RankColumnMap[static_cast<size_t>(r - 1)], 20 + r) << r;
}

// Records match rows by keyword id, whatever their order in the file. The k1 record sets rank 1
// and also writes its default "False" tick over row 0. The "unknown" id matches no row, and row 2
// keeps the tick it already had.
TEST_F(OptionFiles, RecordsApplyByKeywordIdAndTickTheRow) {
    writeRecords(OptionRecord().set(0, QStringLiteral("True")).set(2, QStringLiteral("k2")).text() +
                 OptionRecord().set(2, QStringLiteral("k1")).set(4, QStringLiteral("1")).text() +
                 OptionRecord().set(2, QStringLiteral("unknown")).set(4, QStringLiteral("9")).text());
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1"), QStringLiteral(" k2 "), QStringLiteral("k3")});
    grid.setCell(KeywordGrid::Selected, 2, QStringLiteral("True"));
    LogCapture log;
    EXPECT_TRUE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::Favorites));
    EXPECT_EQ(grid.cell(KeywordGrid::Selected, 0), QStringLiteral("False"));
    EXPECT_EQ(grid.cell(KeywordGrid::TargetRank, 0), QStringLiteral("1"));
    EXPECT_TRUE(IsTicked(grid.cell(KeywordGrid::Selected, 1)));  // blanks around the row's id are ignored
    EXPECT_EQ(grid.cell(KeywordGrid::TargetRank, 1), QStringLiteral("3"));
    EXPECT_EQ(options(grid, 2), QStringList(6, QString()));  // no record for k3; "unknown" matched nothing
    EXPECT_EQ(grid.cell(KeywordGrid::Selected, 2), QStringLiteral("True"));
    // With the Favorites channel the only line is on channel 2: the path, the group and the done
    // marker.
    EXPECT_EQ(log.texts(2), QStringList{path() + QStringLiteral(" 옵션파일 로딩[") + kGroup +
                                        QStringLiteral("] Done typeUnit")});
}

// Both records match the first k1 row, so the second one's rank 5 and "False" tick overwrite the
// first's "2" and "True". The second k1 row is never reached.
TEST_F(OptionFiles, DuplicateKeywordIdsApplyInFileOrderAndTheLaterWins) {
    writeRecords(OptionRecord().set(4, QStringLiteral("2")).set(0, QStringLiteral("True")).text() +
                 OptionRecord().set(4, QStringLiteral("5")).text());
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1"), QStringLiteral("k1")});
    EXPECT_TRUE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::Main));
    EXPECT_EQ(grid.cell(KeywordGrid::TargetRank, 0), QStringLiteral("5"));
    EXPECT_EQ(grid.cell(KeywordGrid::Selected, 0), QStringLiteral("False"));
    EXPECT_EQ(grid.cell(KeywordGrid::TargetRank, 1), QString());  // only the first matching row
}

// A seven-field record is logged raw on the MultiGroup channel, followed by the error naming its
// field count. The pass then goes on, so k2 still gets the default rank 3 and k1 stays empty.
TEST_F(OptionFiles, ShortRecordIsLoggedAndSkippedWhileOthersApply) {
    const QString shortRecord = QStringLiteral("False^g^k1^kw^9^0^1000");
    writeRecords(shortRecord + QStringLiteral("||") + OptionRecord().set(2, QStringLiteral("k2")).text());
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1"), QStringLiteral("k2")});
    LogCapture log;
    EXPECT_TRUE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::MultiGroup));
    const QStringList lines = log.texts(1);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], shortRecord);
    EXPECT_EQ(lines[1],
              QStringLiteral(
                  "GroupKeywordOption_load ERR...., 예외 메시지: the record has 7 fields, 11 are needed"));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("Done typeUnit")));
    EXPECT_EQ(grid.cell(KeywordGrid::TargetRank, 0), QString());
    EXPECT_EQ(grid.cell(KeywordGrid::TargetRank, 1), QStringLiteral("3"));
}

// With field 11 empty, the written record ends in '^', which leaves eleven fields after the split.
// That meets the count the short-record error asks for, and the empty region falls back to
// 09680101.
TEST_F(OptionFiles, ElevenFieldsAreEnoughWhenTheTrailingTickIsEmpty) {
    // An empty last field leaves a trailing '^', which the split drops.
    writeRecords(OptionRecord().set(0, QString()).set(11, QString()).set(10, QString()).text());
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1")});
    EXPECT_TRUE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::Main));
    EXPECT_EQ(options(grid, 0), L({"3", "5000", "100", "PC", "20", "09680101"}));
}

// A bare line end, a record cut off after its group, and an empty file all load as nothing: the
// call returns false and the rank of "4" set beforehand stays. In debug mode channel 0 opens with
// a dashed line, and its third line is the empty-content message with the group.
TEST_F(OptionFiles, NearlyEmptyFilesChangeNoRow) {
    for (const QByteArray& bytes : {QByteArray("\r\n"), QByteArray(" False^g^\r\n"), QByteArray()}) {
        writeRaw(bytes);
        KeywordGrid grid;
        AddKeywordRows(grid, {QStringLiteral("k1")});
        grid.setCell(KeywordGrid::TargetRank, 0, QStringLiteral("4"));
        LogCapture log;
        DebugMode = true;
        EXPECT_FALSE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::Main));
        DebugMode = false;
        EXPECT_EQ(grid.cell(KeywordGrid::TargetRank, 0), QStringLiteral("4"));
        EXPECT_EQ(log.texts(0).value(0), QStringLiteral("-----------------------------------"));
        EXPECT_EQ(log.texts(0).value(2), QStringLiteral("&&&& 옵션정보내용없음  ") + kGroup);
    }
}

// Defaults are enabled, but the call logs on the Main channel, where they do not apply. Only the
// missing-file line appears and all six option cells stay empty.
TEST_F(OptionFiles, MissingFileIsLoggedAndRowsStayEmpty) {
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1")});
    LogCapture log;
    MultiGroupDefaults defaults;
    defaults.enabled = true;  // counts on channel 1 only
    EXPECT_FALSE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::Main, defaults));
    EXPECT_EQ(log.texts(0),
              QStringList{QLatin1Char('[') + path() + QStringLiteral("] 설정파일이 존재하지 않습니다!")});
    EXPECT_EQ(options(grid, 0), QStringList(6, QString()));
}

TEST_F(OptionFiles, MultiGroupDefaultsWithoutAFileFillEveryRow) {
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1"), QStringLiteral("k2")});
    grid.setCell(KeywordGrid::Selected, 1, QStringLiteral("True"));
    // The fields in order are enabled, rank, max, min, step and device, judging by where each
    // value lands below.
    const MultiGroupDefaults defaults{true,
                                      QStringLiteral("02"),
                                      QStringLiteral("200000"),
                                      QStringLiteral("30"),
                                      QStringLiteral("1000"),
                                      QStringLiteral("MOBILE")};
    LogCapture log;
    // With no file the call still returns false, but after the two notices on channel 1 every row
    // takes the defaults. "02" becomes rank 2, 200000 is cut to 100000 and 30 raised to 70. The
    // step 1000 is kept here, and the region gets 09680101. Ticks are left as they were: row 0
    // stays empty and row 1 stays "True".
    EXPECT_FALSE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::MultiGroup, defaults));
    EXPECT_EQ(log.texts(1),
              (QStringList{QLatin1Char('[') + path() + QStringLiteral("] 설정파일이 존재하지 않습니다!"),
                           QStringLiteral(">>>>> 멀티그룹 입찰의 기본 입찰인 경우 [설정파일 없음]")}));
    for (int row = 0; row < 2; ++row)  // limits on max and min; the step keeps its digits here
        EXPECT_EQ(options(grid, row), L({"2", "100000", "70", "MOBILE", "1000", "09680101"}));
    EXPECT_EQ(grid.cell(KeywordGrid::Selected, 0), QString());
    EXPECT_EQ(grid.cell(KeywordGrid::Selected, 1), QStringLiteral("True"));
}

TEST_F(OptionFiles, MultiGroupDefaultsReplaceFileValuesButNotTheTick) {
    writeRecords(OptionRecord().set(0, QStringLiteral("True")).set(8, QStringLiteral("MOBILE")).text());
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1")});
    const MultiGroupDefaults defaults{true,
                                      QStringLiteral("5"),
                                      QStringLiteral("9000"),
                                      QStringLiteral("90"),
                                      QStringLiteral("1000"),
                                      QStringLiteral("Mobile")};
    LogCapture log;
    // With a file present the defaults still replace its values, but not its tick. Step 1000
    // becomes 10 on this path, and "Mobile" gives PC, so the file's own "MOBILE" device is lost
    // too.
    EXPECT_TRUE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::MultiGroup, defaults));
    EXPECT_EQ(log.texts(1).value(0),
              QStringLiteral(">>>>> 멀티그룹 입찰의 기본 입찰인 경우 [설정파일 로딩]"));
    EXPECT_EQ(options(grid, 0),
              L({"5", "9000", "90", "PC", "10", "09680101"}));  // only "MOBILE" picks mobile
    EXPECT_EQ(grid.cell(KeywordGrid::Selected, 0), QStringLiteral("True"));
}

TEST_F(OptionFiles, DebugModeLogsEveryField) {
    const QString record = OptionRecord().text();
    writeRecords(record);
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1")});
    LogCapture log;
    DebugMode = true;
    EXPECT_TRUE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::Main));
    DebugMode = false;
    const QStringList lines = log.texts(0);
    // The count is two lines before the record (the first is the dashed line seen in the
    // empty-file test), the record with "||" dropped, one "Arr2[i] = value" line for each of the
    // 12 fields, the arrow line, and a closing line.
    ASSERT_EQ(lines.size(), 2 + 1 + 12 + 1 + 1);
    EXPECT_EQ(lines[1], record);
    EXPECT_EQ(lines[2], record.chopped(2));
    EXPECT_EQ(lines[3], QStringLiteral("Arr2[0] = False"));
    EXPECT_EQ(lines[6], QStringLiteral("Arr2[3] = 키워드"));
    EXPECT_EQ(lines[14], QStringLiteral("Arr2[11] = False"));
    EXPECT_EQ(lines[15], QStringLiteral("--------------------->>"));
}

// Files brought from Korean Windows installs: CP949 without a mark, or UTF-8 with one.
TEST_F(OptionFiles, ReadsCp949AndByteOrderMarkedFiles) {
    // "PC/Mobile선택" as device, "강남" as keyword, in CP949 bytes.
    const QByteArray cp949(
        "False^g^k1^\xB0\xAD\xB3\xB2^4^0^5000^100^PC/Mobile\xBC\xB1\xC5\xC3^20^09680101^False||\r\n");
    QByteArray marked("\xEF\xBB\xBF");
    marked.append(
        OptionRecord().set(8, QStringLiteral("PC/Mobile선택")).set(4, QStringLiteral("4")).text().toUtf8());
    // Both encodings must decode to the same device text and give rank 4. That covers CP949
    // without a mark and UTF-8 after its byte-order mark.
    for (const QByteArray& bytes : {cp949, marked}) {
        writeRaw(bytes);
        KeywordGrid grid;
        AddKeywordRows(grid, {QStringLiteral("k1")});
        EXPECT_TRUE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::Main));
        EXPECT_EQ(grid.cell(KeywordGrid::Device, 0), QStringLiteral("PC/Mobile선택"));
        EXPECT_EQ(grid.cell(KeywordGrid::TargetRank, 0), QStringLiteral("4"));
    }
}

// ---- Saving ----

TEST_F(OptionFiles, SaveAndLoadRoundTripKoreanKeywords) {
    KeywordGrid saved;
    AddKeywordRows(saved, {QStringLiteral("nkw-1"), QStringLiteral("nkw-2")});
    saved.setCell(KeywordGrid::Keyword, 0, QStringLiteral("강남 맛집"));
    saved.setCell(KeywordGrid::Keyword, 1, QStringLiteral("홍대입구 카페 추천"));
    const QStringList first = L({"2", "30000", "500", "MOBILE", "30", "09110101"});
    const QStringList second = L({"15", "100000", "70", "PC", "10", "09680101"});
    const int columns[] = {KeywordGrid::TargetRank, KeywordGrid::MaxBid,  KeywordGrid::MinBid,
                           KeywordGrid::Device,     KeywordGrid::BidStep, KeywordGrid::Region};
    for (int i = 0; i < 6; ++i) {
        saved.setCell(columns[i], 0, first[i]);
        saved.setCell(columns[i], 1, second[i]);
    }
    saved.setCell(KeywordGrid::Selected, 1, QStringLiteral("True"));
    saved.setCell(KeywordGrid::CurrentRank, 0, QStringLiteral("4"));

    LogCapture log;
    SaveKeywordOptions(data(), saved, kAccount, kGroup);
    EXPECT_EQ(log.texts(0), QStringList{path()});
    // Fields follow OptionColumns. An empty tick is saved as an empty field, the group field
    // carries kGroup, the current rank is written only where the cell has one, the last field
    // repeats the tick, and a single "\r\n" follows the last record.
    const QString expected =
        QStringLiteral("^") + kGroup +
        QStringLiteral("^nkw-1^강남 맛집^2^4^30000^500^MOBILE^30^09110101^||") + QStringLiteral("True^") +
        kGroup + QStringLiteral("^nkw-2^홍대입구 카페 추천^15^^100000^70^PC^10^09680101^True||\r\n");
    EXPECT_EQ(ReadBytes(path()), expected.toUtf8());

    // The rows are loaded in reverse order to show that records find their rows by id, not by
    // position. The empty saved tick of nkw-1 loads back as an empty cell rather than "False".
    KeywordGrid loaded;
    AddKeywordRows(loaded, {QStringLiteral("nkw-2"), QStringLiteral("nkw-1")});
    EXPECT_TRUE(LoadKeywordOptions(data(), kAccount, kGroup, loaded, LogChannel::Main));
    EXPECT_EQ(options(loaded, 1), first);
    EXPECT_EQ(options(loaded, 0), second);
    EXPECT_TRUE(IsTicked(loaded.cell(KeywordGrid::Selected, 0)));
    EXPECT_EQ(loaded.cell(KeywordGrid::Selected, 1), QString());

    // The keyword text is carried in the file unchanged.
    const QStringList records =
        ReadTextFile(path()).trimmed().split(QStringLiteral("||"), Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].split(QLatin1Char('^'))[3], QStringLiteral("강남 맛집"));
    EXPECT_EQ(records[1].split(QLatin1Char('^'))[3], QStringLiteral("홍대입구 카페 추천"));
}

// The empty table's file holds just the line end, which loading treats like the nearly empty files
// and reports as false.
TEST_F(OptionFiles, SavingAnEmptyTableWritesOnlyALineEnd) {
    KeywordGrid empty;
    SaveKeywordOptions(data(), empty, kAccount, kGroup);
    EXPECT_EQ(ReadBytes(path()), QByteArray("\r\n"));
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1")});
    EXPECT_FALSE(LoadKeywordOptions(data(), kAccount, kGroup, grid, LogChannel::Main));
}

TEST_F(OptionFiles, SaveReplacesTheOldFileAndQuietlyReusesTheFolder) {
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1")});
    grid.setCell(KeywordGrid::TargetRank, 0, QStringLiteral("1"));
    SaveKeywordOptions(data(), grid, kAccount, kGroup);
    grid.setCell(KeywordGrid::TargetRank, 0, QStringLiteral("6"));
    LogCapture log;
    SaveKeywordOptions(data(), grid, kAccount, kGroup);
    EXPECT_EQ(log.texts(0), QStringList{path()});  // an existing CONF folder is no error
    KeywordGrid loaded;
    AddKeywordRows(loaded, {QStringLiteral("k1")});
    EXPECT_TRUE(LoadKeywordOptions(data(), kAccount, kGroup, loaded, LogChannel::Main));
    EXPECT_EQ(loaded.cell(KeywordGrid::TargetRank, 0), QStringLiteral("6"));
    // After two saves the folder holds only the option file itself, so a second save leaves no
    // extra file beside it.
    EXPECT_EQ(QDir(OptionFolder(data())).entryList(QDir::Files), QStringList{QFileInfo(path()).fileName()});
}

TEST_F(OptionFiles, SaveFailureIsLogged) {
    // A plain file where the option folder should be makes the save fail. The log then carries the
    // header with account and group, the path, and the save-error line.
    WriteFileAtomically(OptionFolder(data()), "a file where the folder should be");
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1")});
    LogCapture log;
    SaveKeywordOptions(data(), grid, kAccount, kGroup);
    EXPECT_EQ(log.texts(0), (QStringList{QStringLiteral("환경저장 :: ") + kAccount + QLatin1Char(' ') +
                                             kGroup + QLatin1Char(' '),
                                         path(), QStringLiteral("파일 저장 오류 :: ") + path()}));
}

// The '^' in the region loads back as a space, and the ranks and max bid of both rows come back in
// place. A '^' or "||" inside a cell therefore does not add a field or split a record.
TEST_F(OptionFiles, SeparatorsInsideCellsCannotShiftFields) {
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1"), QStringLiteral("k2")});
    grid.setCell(KeywordGrid::Keyword, 0, QStringLiteral("a^b||c"));
    grid.setCell(KeywordGrid::Region, 0, QStringLiteral("0968^0101"));
    grid.setCell(KeywordGrid::TargetRank, 0, QStringLiteral("2"));
    grid.setCell(KeywordGrid::MaxBid, 0, QStringLiteral("900"));
    grid.setCell(KeywordGrid::TargetRank, 1, QStringLiteral("7"));
    SaveKeywordOptions(data(), grid, kAccount, kGroup);
    KeywordGrid loaded;
    AddKeywordRows(loaded, {QStringLiteral("k1"), QStringLiteral("k2")});
    EXPECT_TRUE(LoadKeywordOptions(data(), kAccount, kGroup, loaded, LogChannel::Main));
    EXPECT_EQ(loaded.cell(KeywordGrid::TargetRank, 0), QStringLiteral("2"));
    EXPECT_EQ(loaded.cell(KeywordGrid::MaxBid, 0), QStringLiteral("900"));
    EXPECT_EQ(loaded.cell(KeywordGrid::Region, 0), QStringLiteral("0968 0101"));
    EXPECT_EQ(loaded.cell(KeywordGrid::TargetRank, 1), QStringLiteral("7"));
}

TEST_F(OptionFiles, DebugModeSaveLogsEveryCell) {
    KeywordGrid grid;
    AddKeywordRows(grid, {QStringLiteral("k1")});
    LogCapture log;
    DebugMode = true;
    SaveKeywordOptions(data(), grid, kAccount, kGroup);
    DebugMode = false;
    const QStringList lines = log.texts(0);
    // One line per record field, giving its 1-based count, its grid column from OptionColumns and
    // its value, then the path. For example, the third field is column 2 with the id k1, and the
    // eleventh is column 40, the empty region.
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[2], QStringLiteral("cnt:[3] col:[2] [k1]"));
    EXPECT_EQ(lines[10], QStringLiteral("cnt:[11] col:[40] []"));
    EXPECT_EQ(lines[12], path());
}

}  // namespace
