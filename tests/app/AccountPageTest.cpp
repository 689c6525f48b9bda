// The account page of the window model: add, delete, row click, the account chooser, the instance
// filter and the copies started for one account, against a temporary data folder and key folder.
#include "FakeHost.h"
#include "app/cli/CommandLine.h"
#include "app/cli/Headless.h"
#include "app/model/TForm3.h"
#include "session/GridTextFile.h"
#include "session/ProtectedPassword.h"
#include "tests/support/LogCapture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

using namespace velbrin;
using velbrin::testing::FakeHost;
using velbrin::testing::LogCapture;

namespace {

// Shorthand for a QString from a UTF-8 literal, used for the Korean texts.
QString S(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Each test gets a fresh temporary folder with data and key subfolders, a FakeHost that records
// errors, messages and started processes, and a log capture. Open rebuilds the form.
struct AccountPage : ::testing::Test {
    QTemporaryDir dir;
    QString data = QDir(dir.path()).filePath(QStringLiteral("data"));
    QString keyFolder = QDir(dir.path()).filePath(QStringLiteral("key"));
    FakeHost host;
    LogCapture log;
    std::unique_ptr<TForm3> form;

    // The data folder is created before the form exists, so that saves have somewhere to write.
    AccountPage() {
        QDir().mkpath(data);
        Open({});
    }
    // Rebuilds the form from command-line arguments, as a new program start would. The old form is
    // destroyed, so only the files carry state from one form to the next.
    void Open(const QStringList& args) {
        const CommandLine line = ParseCommandLine(args);
        // Test arguments must parse. On failure the ASSERT returns from Open and leaves form as it
        // was.
        ASSERT_TRUE(line.error.isEmpty());
        form = std::make_unique<TForm3>(line.options, data);
        form->setHost(&host);
        form->setPasswordKeyFolder(keyFolder);
    }
    QString Path() const { return AccountListPath(data); }
    // The raw bytes of the file, or an empty array when the file is missing or unreadable.
    QByteArray Bytes() const {
        QFile f(Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    GridRows FileRows() const { return DecodeGridText(Bytes()); }
    // Fills the entry fields and the login checkbox, then clicks Button12 so that its wired
    // handler adds the row.
    void AddAccount(const char* id, const char* password, bool naver) {
        form->Edit4.setText(S(id));
        form->Edit5.setText(S(password));
        form->loginCheckBox.setChecked(naver);
        form->Button12.click();  // as the view does: through the wired handler
    }
    // Reads the id column from the grid, not from the file.
    QStringList Ids() const {
        QStringList ids;
        for (const QStringList& row : form->NextGrid_IDLIST.rows()) ids << row[AccountTable::AccountId];
        return ids;
    }
    QStringList LoginKinds() const {
        QStringList kinds;
        for (const QStringList& row : form->NextGrid_IDLIST.rows()) kinds << row[AccountTable::LoginKind];
        return kinds;
    }
};

}  // namespace

// Three adds, with a comma and a quote in the passwords and one id repeated, must all succeed. The
// grid holds each password as typed, while the file holds it in protected form.
TEST_F(AccountPage, AddingSavesTheListAndRefillsTheChooser) {
    AddAccount("naver-id", "pw,1", true);
    AddAccount("ad-id", "pw\"2", false);
    AddAccount("naver-id", "", true);  // duplicates and empty passwords are accepted
    EXPECT_TRUE(host.errors.isEmpty());
    // One log line per add. A checked login box logs the first text and an unchecked one the
    // second.
    EXPECT_EQ(log.texts(0), (QStringList{S("네이버 계정 등록 하기"), S("광고주 계정 등록 하기"),
                                         S("네이버 계정 등록 하기")}));
    ASSERT_EQ(form->NextGrid_IDLIST.rowCount(), 3);
    // The row layout the test expects: a TRUE flag, the id, the password as typed, login kind 0
    // for an unchecked box, and an empty last column.
    EXPECT_EQ(form->NextGrid_IDLIST.rows()[1],
              (QStringList{S("TRUE"), S("ad-id"), S("pw\"2"), S("0"), QString()}));
    // The chooser gets a placeholder first, then every id in row order with duplicates kept. After
    // the refill the placeholder is selected.
    EXPECT_EQ(form->ID_ComboBox.items(),
              (QStringList{S("아이디 선택"), S("naver-id"), S("ad-id"), S("naver-id")}));
    EXPECT_EQ(form->ID_ComboBox.selected(), 0);
    EXPECT_FALSE(form->Panel23.visible());
    EXPECT_TRUE(form->Button12.enabled());

    const GridRows rows = FileRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][AccountTable::AccountId], S("ad-id"));
    EXPECT_EQ(rows[1][AccountTable::LoginKind], S("0"));
    EXPECT_TRUE(IsProtectedPassword(rows[0][AccountTable::AccountPassword]));
    // Whole passwords, not a pair of letters that the protected text's own base64 may hold.
    for (const QString& password : {S("pw,1"), S("pw\"2")}) {
        // The password's UTF-16 code units in the machine's byte order, searched for in the file's
        // raw bytes.
        const QByteArray utf16(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
        EXPECT_FALSE(Bytes().contains(utf16)) << password.toStdString();
    }
}

// When storing a password fails, one error is reported without the password text. The new row
// stays in the grid and the chooser, and the file keeps its earlier bytes.
TEST_F(AccountPage, FailedSaveIsReportedKeepsTheRowAndTheOldFile) {
    AddAccount("kept", "first", true);
    const QByteArray before = Bytes();
    // A key file others may read is refused, so the new password cannot be stored: the save fails.
    QFile::setPermissions(PasswordKeyStore(keyFolder).keyPath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    AddAccount("memory-only", "second", false);
    ASSERT_EQ(host.errors.size(), 1);
    EXPECT_FALSE(host.errors[0].contains(S("second")));
    EXPECT_EQ(Ids(), (QStringList{S("kept"), S("memory-only")}));
    // The placeholder plus two ids.
    EXPECT_EQ(form->ID_ComboBox.items().size(), 3);
    EXPECT_TRUE(form->Button12.enabled());
    EXPECT_FALSE(form->Panel23.visible());
    EXPECT_EQ(Bytes(), before);
}

// Delete trims the typed id, removes every row that matches it, saves, and refills the chooser.
TEST_F(AccountPage, DeletingRemovesEveryRowOfTheTrimmedIdAndSaves) {
    for (const char* id : {"a", "b", "a", "c"}) AddAccount(id, "pw", true);
    form->Edit4.setText(S("  a "));
    form->Button13.click();
    EXPECT_TRUE(host.errors.isEmpty());
    EXPECT_EQ(Ids(), (QStringList{S("b"), S("c")}));
    EXPECT_EQ(form->ID_ComboBox.items(), (QStringList{S("아이디 선택"), S("b"), S("c")}));
    EXPECT_EQ(FileRows().size(), 2u);
    // The log names the data folder's path.
    EXPECT_TRUE(log.contains(data));

    // An id that is not there (case matters) deletes nothing and the list is still saved.
    QFile::remove(Path());
    // The file is gone and the id matches nothing, yet the list is still written: the file comes
    // back with two rows.
    form->Edit4.setText(S("B"));
    form->Button13.click();
    EXPECT_EQ(Ids(), (QStringList{S("b"), S("c")}));
    EXPECT_EQ(FileRows().size(), 2u);
}

// Clicking a row copies its id and password into the entry fields and sets the checkbox from the
// row's login kind. The password field stays a masked password edit.
TEST_F(AccountPage, ClickingARowFillsTheEntryFieldsAndTheLoginKind) {
    AddAccount("naver", "pw-n", true);
    AddAccount("advertiser", "pw-a", false);
    log.clear();
    form->loginCheckBox.setChecked(true);
    // The second argument is the row index: 1 picks the second account added, the advertiser with
    // kind 0.
    form->NextGrid_IDLISTCellClick(2, 1);
    EXPECT_EQ(form->Edit4.text(), S("advertiser"));
    EXPECT_EQ(form->Edit5.text(), S("pw-a"));
    EXPECT_EQ(form->Edit5.kind(), ControlKind::PasswordEdit);  // shown masked
    EXPECT_FALSE(form->loginCheckBox.checked());
    // The click logs only the row's TRUE cell and never the password.
    EXPECT_EQ(log.texts(0), QStringList{S("TRUE")});

    form->NextGrid_IDLISTCellClick(0, 0);
    EXPECT_TRUE(form->loginCheckBox.checked());
    // There is no row 7, so the fields keep the values from row 0.
    form->NextGrid_IDLISTCellClick(0, 7);  // no such row: nothing changes
    EXPECT_EQ(form->Edit4.text(), S("naver"));
    // No captured line on any channel contains the passwords' common prefix.
    for (const auto& [channel, line] : log.lines())
        EXPECT_FALSE(line.contains(S("pw-"))) << line.toStdString();
}

// With no file, FormCreate gives an empty grid and neither an error nor a message. After a
// restart, FormCreate reloads the saved rows with readable passwords and FormShow fills the
// chooser.
TEST_F(AccountPage, FormCreateAndFormShowLoadTheListAndAMissingFileGivesNone) {
    form->FormCreate();
    EXPECT_EQ(form->NextGrid_IDLIST.rowCount(), 0);
    EXPECT_TRUE(host.errors.isEmpty() && host.messages.isEmpty());

    AddAccount("one", "pw1", true);
    AddAccount("two", "pw2", false);
    Open({});
    form->FormCreate();
    EXPECT_EQ(Ids(), (QStringList{S("one"), S("two")}));
    // cell takes (column, row); the protected password from the file reads back as typed.
    EXPECT_EQ(form->NextGrid_IDLIST.cell(AccountTable::AccountPassword, 1), S("pw2"));
    form->FormShow();
    EXPECT_EQ(form->ID_ComboBox.items(), (QStringList{S("아이디 선택"), S("one"), S("two")}));
}

// Started with "first" and a 1-based row number, the form keeps only that row of the file, with
// its own login kind and password. It disables the add, delete and start buttons and leaves the
// file untouched.
TEST_F(AccountPage, InstanceKeepsTheRowByPositionWithItsStoredLoginKind) {
    AddAccount("same", "pw1", true);
    AddAccount("same", "pw2", false);
    AddAccount("third", "pw3", true);
    const QByteArray file = Bytes();
    struct Case {
        const char* row;
        const char* kind;
        const char* password;
    };
    // Rows 1 and 2 share an id but differ in kind and password, which shows the row is chosen by
    // position and not by id.
    for (const Case c : {Case{"1", "1", "pw1"}, Case{"2", "0", "pw2"}, Case{"3", "1", "pw3"}}) {
        SCOPED_TRACE(c.row);
        Open({S("first"), S(c.row)});
        form->FormCreate();
        form->FormShow();
        ASSERT_EQ(form->NextGrid_IDLIST.rowCount(), 1);
        EXPECT_EQ(LoginKinds(), QStringList{S(c.kind)});
        EXPECT_EQ(form->NextGrid_IDLIST.cell(AccountTable::AccountPassword, 0), S(c.password));
        EXPECT_EQ(form->ID_ComboBox.items().size(), 2);
        EXPECT_FALSE(form->Button12.enabled() || form->Button13.enabled() || form->Button18.enabled());
        EXPECT_EQ(Bytes(), file);  // the file still holds every account
    }
}

// With no account chosen, the start button shows a message and starts nothing. With chooser item 2
// selected, it starts this program again with the form's own arguments plus the row number.
TEST_F(AccountPage, CopyForTheChosenAccountGetsItsRowAsSecondArgument) {
    AddAccount("alpha", "pw", true);
    AddAccount("beta", "pw", false);

    form->Button18Click();
    EXPECT_EQ(host.messages, QStringList{S("네이버 계정 - 아이디 선택후 실행 하세요")});
    EXPECT_TRUE(host.started.empty());

    Open({S("--data-dir"), data, S("--sandbox"), S("http://127.0.0.1:9"), S("first-arg")});
    form->FormShow();
    // Item 2 is beta. Because item 0 is the placeholder, the item index equals the 1-based row.
    form->ID_ComboBox.setSelected(2);
    form->Button18.click();
    ASSERT_EQ(host.started.size(), 1u);
    EXPECT_EQ(host.started[0].first, QCoreApplication::applicationFilePath());
    EXPECT_EQ(host.started[0].second, (QStringList{S("--data-dir"), data, S("--sandbox"),
                                                   S("http://127.0.0.1:9"), S("first-arg"), S("2")}));
    // The copy's command line reads back as an instance for row 2 with the same options.
    const CommandLine copy = ParseCommandLine(host.started[0].second);
    EXPECT_TRUE(copy.error.isEmpty());
    // The appended 2 reads back as the instance index, and the first plain argument is still
    // first-arg.
    EXPECT_EQ(copy.options.AccountInstanceIndex, 2);
    EXPECT_EQ(copy.options.arguments.first(), S("first-arg"));
}

// A delete whose save fails leaves the grid and the file out of step. The start button then starts
// nothing and shows one message.
TEST_F(AccountPage, NoCopyWhenTheFileNoLongerMatchesTheList) {
    AddAccount("alpha", "pw", true);
    AddAccount("beta", "pw", true);
    ASSERT_TRUE(QDir(data).removeRecursively());
    form->Edit4.setText(S("alpha"));
    form->Button13.click();  // the save fails: the file (gone) and the list differ
    ASSERT_EQ(host.errors.size(), 1);
    ASSERT_EQ(form->ID_ComboBox.items(), (QStringList{S("아이디 선택"), S("beta")}));
    form->ID_ComboBox.setSelected(1);
    form->Button18Click();
    EXPECT_TRUE(host.started.empty());
    ASSERT_EQ(host.messages.size(), 1);
}

namespace {

// A stream holding `text`, as standard input piped in.
struct Input {
    // fmemopen reads this string's buffer, so bytes must outlive file. Members are built in
    // declaration order, bytes first. file is null if fmemopen fails, which the tests check.
    explicit Input(const std::string& text) : bytes(text), file(fmemopen(bytes.data(), bytes.size(), "r")) {}
    ~Input() {
        if (file) std::fclose(file);
    }
    std::string bytes;
    std::FILE* file;
};

}  // namespace

// A bare newline, no input at all, and a CRLF each count as an empty password. The command returns
// 1, writes no file and adds no row.
TEST_F(AccountPage, AddAccountCommandRefusesAnEmptyPassword) {
    for (const char* typed : {"\n", "", "\r\n"}) {
        Input in(typed);
        ASSERT_TRUE(in.file);
        // Arguments: the form, the id, the login kind as text, and the stream the password is read
        // from.
        EXPECT_EQ(AddAccountFromStream(*form, S("someone"), S("0"), in.file), 1);
        EXPECT_FALSE(QFile::exists(Path()));
        EXPECT_EQ(form->NextGrid_IDLIST.rowCount(), 0);
    }
}

// The sign-in takes the first row of an id, so adding an id again replaces its row in place.
TEST_F(AccountPage, AddAccountCommandReplacesTheRowOfAnIdAlreadyListed) {
    AddAccount("first", "pw-1", true);
    AddAccount("again", "old-pw", true);
    AddAccount("last", "pw-3", false);
    Input in("new-pw\n");
    // A return of 0 means success. The id "again" keeps its position but takes the new password
    // and login kind 0.
    EXPECT_EQ(AddAccountFromStream(*form, S("again"), S("0"), in.file), 0);
    // Reopening and reloading shows what reached the file, not just the grid in memory.
    Open({});
    form->LoadAccountListQuietly();
    EXPECT_EQ(Ids(), (QStringList{S("first"), S("again"), S("last")}));
    EXPECT_EQ(form->NextGrid_IDLIST.cell(AccountTable::AccountPassword, 1), S("new-pw"));
    EXPECT_EQ(LoginKinds(), (QStringList{S("1"), S("0"), S("0")}));

    Input other("pw-4\n");
    // An id not yet listed is appended after the last row.
    EXPECT_EQ(AddAccountFromStream(*form, S("new one"), S("1"), other.file), 0);
    Open({});
    form->LoadAccountListQuietly();
    EXPECT_EQ(Ids(), (QStringList{S("first"), S("again"), S("last"), S("new one")}));
}

// Typed on a terminal, the password is not echoed back to the screen; the terminal's echo is restored.
TEST(AddAccountCommand, APasswordTypedOnATerminalIsNotShown) {
    // A pseudo-terminal stands in for the user's terminal. The reader thread reads on the slave
    // side while the test types on the master side.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::FILE* in = fdopen(slave, "r");
    ASSERT_TRUE(in);
    std::string read;
    std::thread reader([&] { read = ReadPasswordLine(in); });
    const auto echoOff = [slave] {
        termios now{};
        return tcgetattr(slave, &now) == 0 && !(now.c_lflag & ECHO);
    };
    // Waits up to 2 s (200 × 10 ms) for ReadPasswordLine to switch echo off before typing, so the
    // typed text is read with echo already off.
    for (int i = 0; i < 200 && !echoOff(); ++i) usleep(10000);
    EXPECT_TRUE(echoOff());
    const std::string typed = "s3cret-pw\n";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    reader.join();
    // The trailing newline is dropped from the result.
    EXPECT_EQ(read, "s3cret-pw");
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    // Echo is switched back on once the read returns.
    EXPECT_TRUE(after.c_lflag & ECHO);
    // A non-blocking read of whatever the terminal displayed, which must not contain the password.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    char screen[256] = {};
    const ssize_t shown = ::read(master, screen, sizeof screen - 1);
    EXPECT_EQ(std::string(screen, shown > 0 ? static_cast<std::size_t>(shown) : 0u).find("s3cret"),
              std::string::npos);
    std::fclose(in);
    close(master);
}
