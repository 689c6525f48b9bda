/*
 * Loads and saves the account table's file, turning the password column between clear text in
 * memory and protected text on disk. LoadAccountList reads the rows, decrypts each protected
 * password, and keeps any it cannot decrypt in the table's unreadable list with an empty cell.
 * SaveAccountList later writes those stored texts back unchanged. Both replace or read the table
 * under its hold(), so the rows and the unreadable list change together. The key store is asked
 * for a key only when some password needs it.
 */
#include "session/AccountList.h"

#include "common/FileWrite.h"
#include "common/Log.h"
#include "session/GridTextFile.h"
#include "session/ProtectedPassword.h"

#include <QDir>
#include <algorithm>
#include <array>
#include <optional>

namespace velbrin {

namespace {

// One entry per column, in the order of AccountTable::Column, so an index into this array is a
// column number.
const std::array<ColumnSpec, AccountTable::ColumnCount> kColumns = {{
    {"AccountChecked", QStringLiteral("선택"), true, false},
    {"AccountId", QStringLiteral("아이디"), true, false},
    {"AccountPassword", QStringLiteral("비밀번호"), true, false},
    {"LoginKind", QStringLiteral("로그인 구분"), true, false},
    {"AccountRemark", QStringLiteral("비고2"), false, false},
}};

// The cause of a decryption failure for the Korean log line. When the key was Ready, the key
// existed but did not open the text, so the stored text is blamed.
QString KeyProblem(const PasswordKeyStore::Lookup& key, const PasswordKeyStore& keys) {
    switch (key.state) {
        case PasswordKeyStore::State::Missing:
            return QStringLiteral("비밀번호 키가 없습니다 (%1)").arg(keys.keyPath());
        case PasswordKeyStore::State::Refused:
            return QStringLiteral("비밀번호 키를 사용할 수 없습니다 (%1)").arg(key.problem);
        case PasswordKeyStore::State::Ready:
            break;
    }
    return QStringLiteral("다른 사용자의 키로 만들었거나 손상되었습니다");
}

// The same, for the command line's messages.
QString KeyCause(const PasswordKeyStore::Lookup& key, const PasswordKeyStore& keys) {
    switch (key.state) {
        case PasswordKeyStore::State::Missing:
            return QStringLiteral("there is no password key (%1)").arg(keys.keyPath());
        case PasswordKeyStore::State::Refused:
            return QStringLiteral("the password key cannot be used: %1").arg(key.problem);
        case PasswordKeyStore::State::Ready:
            break;
    }
    return QStringLiteral("it was made with another key or is damaged");
}

}  // namespace

// The span views the static array, so it stays valid for the whole run.
std::span<const ColumnSpec> AccountTable::Columns() {
    return kColumns;
}

AccountTable::Unreadable AccountTable::unreadable() const {
    auto lock = hold();
    return unreadable_;
}

void AccountTable::setUnreadable(Unreadable list) {
    auto lock = hold();
    unreadable_ = std::move(list);
}

QString AccountTable::unreadableCause() const {
    auto lock = hold();
    return unreadableCause_;
}

void AccountTable::setUnreadableCause(QString cause) {
    auto lock = hold();
    unreadableCause_ = std::move(cause);
}

// unreadable() returns a copy taken under the lock, so the scan needs no hold. A matching id means
// its cell loaded empty.
bool HasUnreadablePassword(const AccountTable& table, const QString& id) {
    const AccountTable::Unreadable list = table.unreadable();
    return std::any_of(list.begin(), list.end(), [&id](const auto& entry) { return entry.first == id; });
}

QString AccountListFileName() {
    return QStringLiteral("naver_IdList.txt");
}

QString AccountListPath(const QString& dataFolder) {
    return QDir(dataFolder).filePath(AccountListFileName());
}

bool LoadAccountList(AccountTable& table, const QString& path, const PasswordKeyStore& keys) {
    GridRows rows;
    const bool ok = ReadGridTextFile(path, rows);

    std::optional<PasswordKeyStore::Lookup> key;  // read only when a protected password is met
    AccountTable::Unreadable unreadable;
    bool inClear = false;
    for (QStringList& row : rows) {
        // A row too short to have a password cell is kept as it is.
        if (row.size() <= AccountTable::AccountPassword) continue;
        QString& cell = row[AccountTable::AccountPassword];
        if (!IsProtectedPassword(cell)) {  // empty, or clear from an older file
            inClear = inClear || !cell.isEmpty();
            continue;
        }
        // The key store is read at most once per load, and not at all when no cell is protected.
        if (!key) key = keys.Load();
        std::optional<QString> clear;
        // With a Missing or Refused key, clear stays empty and the row falls through to the
        // unreadable path.
        if (key->state == PasswordKeyStore::State::Ready) clear = UnprotectPassword(cell, key->key);
        if (clear) {
            cell = *clear;
            continue;
        }
        const QString id = row.value(AccountTable::AccountId);
        logw(QStringLiteral("아이디 %1 의 저장된 비밀번호를 읽을 수 없습니다: %2. 비밀번호를 다시 입력하세요 "
                            "(아이디 삭제 후 다시 추가).")
                 .arg(id, KeyProblem(*key, keys)),
             LogChannel::Main);
        // The stored text is kept with its id so a later save can write it back instead of an
        // empty cell.
        unreadable.emplace_back(id, cell);
        cell.clear();
    }

    // Rewriting would call LoadOrCreate and could make a new key while these passwords still wait
    // for the old one.
    const bool keepKey = !unreadable.empty() && (!key || key->state != PasswordKeyStore::State::Ready);
    {
        // One hold around clearing, refilling and the unreadable fields, so readers never see new
        // rows with an old list.
        auto lock = table.hold();
        table.clear();
        for (const QStringList& row : rows) table.addRow(row);
        // *key is set here whenever the list is not empty, because entries are added only after
        // the key was loaded.
        table.setUnreadableCause(unreadable.empty() ? QString() : KeyCause(*key, keys));
        table.setUnreadable(std::move(unreadable));
    }
    // A password found in clear is written back protected at once rather than left on disk until some
    // later save. Not when a new key would have to be made beside passwords of a key that is missing
    // or refused: those would be lost for good.
    if (ok && inClear && !keepKey) {
        try {
            // Saving protects every clear cell. A failure is only logged: the table is already
            // loaded and the load still reports ok.
            SaveAccountList(table, path, keys);
            logw(QStringLiteral("아이디 목록의 비밀번호를 암호화하여 다시 저장했습니다."), LogChannel::Main);
        } catch (const std::exception& e) {
            logw(QStringLiteral("아이디 목록의 비밀번호를 암호화하여 저장하지 못했습니다: ") +
                     QString::fromUtf8(e.what()),
                 LogChannel::Main);
        }
    }
    return ok;
}

void SaveAccountList(AccountTable& table, const QString& path, const PasswordKeyStore& keys) {
    // The key before the table is held: a keyring may take its time to answer (it may ask to be unlocked).
    std::optional<PasswordKey> key;
    // This scan runs without the hold. It only decides whether to fetch the key early; the rows
    // are read again under the hold.
    for (const QStringList& row : table.rows())
        if (!row.value(AccountTable::AccountPassword).isEmpty()) {
            // LoadOrCreate makes a key when none exists, so a table with no password never creates
            // one.
            key = keys.LoadOrCreate();
            break;
        }
    auto lock = table.hold();
    std::vector<QStringList> rows = table.rows();
    AccountTable::Unreadable pending = table.unreadable();
    AccountTable::Unreadable kept;
    for (QStringList& row : rows) {
        // Cells are changed in this copy only. The table keeps the clear passwords.
        QString& cell = row[AccountTable::AccountPassword];
        if (cell.isEmpty()) {
            // An unreadable password stays as it was stored, for the row of its id.
            const QString& id = row[AccountTable::AccountId];
            // Each entry is taken once and erased. With two rows of the same id, each row gets its
            // own stored text, in table order.
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (it->first != id) continue;
                cell = it->second;
                kept.push_back(*it);
                pending.erase(it);
                break;
            }
            continue;
        }
        // Covers a password added between the unlocked scan and the hold.
        if (!key) key = keys.LoadOrCreate();
        cell = ProtectPassword(cell, *key);
    }
    // If the write throws, the next line is skipped and the unreadable list stays as it was.
    WriteFileAtomically(path, EncodeGridText(rows, table.columnCount()));
    // Entries whose row was deleted, or whose password was entered again, are dropped here.
    table.setUnreadable(std::move(kept));
}

}  // namespace velbrin
