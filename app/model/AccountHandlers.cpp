// The account page: adding and deleting accounts, the account chooser, and copies of the program
// limited to one account.
#include "app/model/FormHost.h"
#include "app/model/TForm3.h"
#include "common/FileWrite.h"
#include "common/Log.h"
#include "session/GridTextFile.h"

#include <QCoreApplication>
#include <stdexcept>

namespace velbrin {

QString TForm3::AccountListFilePath() const {
    return dataFolder_.isEmpty() ? QString() : AccountListPath(dataFolder_);
}

// Without a data folder (a model made for other tests) there is no account file to read.
void TForm3::LoadAccountListQuietly() {
    const QString path = AccountListFilePath();
    if (path.isEmpty()) return;
    LoadAccountList(NextGrid_IDLIST, path, passwordKeys_);
}

void TForm3::SaveAccountListFile() {
    const QString path = AccountListFilePath();
    if (path.isEmpty()) throw FileError("No data folder for the account list");
    SaveAccountList(NextGrid_IDLIST, path, passwordKeys_);
}

void TForm3::ApplyAccountInstanceFilter() {
    // The row is kept by its position with its stored login kind, so the account signs in its own way.
    const int keep = options_.AccountInstanceIndex - 1;
    {
        auto hold = NextGrid_IDLIST.hold();
        for (int row = NextGrid_IDLIST.rowCount() - 1; row >= 0; --row)
            if (row != keep) NextGrid_IDLIST.deleteRow(row);
    }
    Button18.setEnabled(false);
    Button12.setEnabled(false);
    Button13.setEnabled(false);
}

QString TForm3::InstanceAccountId() const {
    if (options_.AccountInstanceIndex <= 0 || NextGrid_IDLIST.rowCount() != 1) return {};
    return NextGrid_IDLIST.cell(AccountTable::AccountId, 0);
}

QString TForm3::WindowTitle() const {
    const QString account = InstanceAccountId();
    return account.isEmpty() ? Caption.text() : Caption.text() + QStringLiteral(" - [") + account + u']';
}

void TForm3::id_com() {
    QStringList items{QStringLiteral("아이디 선택")};
    for (const QStringList& row : NextGrid_IDLIST.rows()) items << row.value(AccountTable::AccountId);
    ID_ComboBox.setItems(items, 0);
}

void TForm3::Button12Click() {
    Button12.setEnabled(false);
    Panel23.setVisible(true);
    struct Restore {
        TForm3& form;
        ~Restore() {
            form.Panel23.setVisible(false);
            form.Button12.setEnabled(true);
        }
    } restore{*this};

    const bool naverLogin = loginCheckBox.checked();
    logw(naverLogin ? QStringLiteral("네이버 계정 등록 하기") : QStringLiteral("광고주 계정 등록 하기"),
         LogChannel::Main);
    NextGrid_IDLIST.addRow({QStringLiteral("TRUE"), Edit4.text(), Edit5.text(),
                            naverLogin ? QStringLiteral("1") : QStringLiteral("0"), QString()});
    // The chooser follows the table even when the save fails (the row stays in memory), and keeps the
    // account chosen on the one-group page.
    struct Refill {
        TForm3& form;
        int chosen;
        ~Refill() {
            form.id_com();
            form.ID_ComboBox.setSelected(chosen);
        }
    } refill{*this, ID_ComboBox.selected()};
    SaveAccountListFile();
}

void TForm3::Button13Click() {
    // The account chosen on the one-group page stays chosen unless it is the one deleted.
    struct Refill {
        TForm3& form;
        QString chosen;
        ~Refill() {
            form.id_com();
            if (chosen.isEmpty()) return;
            const int at = form.ID_ComboBox.items().indexOf(chosen, 1);
            if (at > 0) form.ID_ComboBox.setSelected(at);
        }
    } refill{*this, ID_ComboBox.selected() > 0 ? ID_ComboBox.selectedText() : QString()};
    GridRowDel(Edit4.text().trimmed(), NextGrid_IDLIST);
}

void TForm3::GridRowDel(const QString& id, AccountTable& table) {
    {
        auto hold = table.hold();
        for (int row = table.rowCount() - 1; row >= 0; --row)
            if (table.cell(AccountTable::AccountId, row) == id) table.deleteRow(row);
    }
    logw(dataFolder_, LogChannel::Main);
    SaveAccountListFile();
}

void TForm3::NextGrid_IDLISTCellClick(int /*column*/, int row) {
    if (row < 0 || row >= NextGrid_IDLIST.rowCount()) return;
    const QStringList cells = NextGrid_IDLIST.rows()[static_cast<size_t>(row)];
    Edit4.setText(cells.value(AccountTable::AccountId));
    Edit5.setText(cells.value(AccountTable::AccountPassword));  // a password box: shown masked
    logw(cells.value(AccountTable::AccountChecked), LogChannel::Main);
    loginCheckBox.setChecked(cells.value(AccountTable::LoginKind) != QLatin1String("0"));
}

void TForm3::Button18Click() {
    const int index = ID_ComboBox.selected();
    if (index <= 0) {
        host().ShowMessage(QStringLiteral("네이버 계정 - 아이디 선택후 실행 하세요"));
        return;
    }
    // The copy reads the account by its row in the file: make sure that row is the account chosen here
    // (a failed save can leave the list on screen different from the file).
    GridRows fileRows;
    const QString chosen = ID_ComboBox.selectedText();
    const QString path = AccountListFilePath();
    if (path.isEmpty() || !ReadGridTextFile(path, fileRows) || index > static_cast<int>(fileRows.size()) ||
        fileRows[static_cast<size_t>(index - 1)].value(AccountTable::AccountId) != chosen) {
        host().ShowMessage(
            QStringLiteral("계정 목록 파일이 화면의 목록과 다릅니다. 아이디를 다시 저장한 후 실행 하세요"));
        return;
    }
    const QStringList arguments =
        options_.copyArguments ? options_.copyArguments(index) : QStringList{QString::number(index)};
    if (!host().StartDetached(QCoreApplication::applicationFilePath(), arguments))
        throw std::runtime_error("The program could not be started for the chosen account");
}

}  // namespace velbrin
