#pragma once
// The account list NextGrid_IDLIST and its file "naver_IdList.txt" (GridTextFile layout, five cells a
// line, no header). Passwords are kept in clear only in memory; the file holds them protected.
#include "common/Table.h"
#include "session/PasswordKey.h"

#include <QString>
#include <span>
#include <utility>
#include <vector>

namespace velbrin {

class AccountTable : public Table {
  public:
    enum Column : int {
        AccountChecked = 0,
        AccountId,
        AccountPassword,
        LoginKind,
        AccountRemark,
        ColumnCount
    };
    static std::span<const ColumnSpec> Columns();
    AccountTable() : Table(Columns()) {}

    // Stored texts of protected passwords that could not be decrypted, with their ids in table order:
    // they are written back unchanged for the rows of those ids whose password is still empty.
    using Unreadable = std::vector<std::pair<QString, QString>>;
    Unreadable unreadable() const;
    void setUnreadable(Unreadable list);
    // Why those passwords could not be read, as the last load found it (empty when all were read).
    QString unreadableCause() const;
    void setUnreadableCause(QString cause);

  private:
    Unreadable unreadable_;    // guarded by hold()
    QString unreadableCause_;  // guarded by hold()
};

// Whether the stored password of `id` could not be read at the last load (its cell is then empty).
bool HasUnreadablePassword(const AccountTable& table, const QString& id);

QString AccountListFileName();  // "naver_IdList.txt"
QString AccountListPath(const QString& dataFolder);

// Replaces the table's rows with the file's. A protected password is decrypted with the user's key; a
// clear password from an older file is used and the file rewritten with it protected at once (the key
// made when none exists yet); a protected password that cannot be decrypted loads empty, keeps its
// stored text and is logged on channel 0 with a request to enter it again. No key is made while such a
// password is waiting for its own key. False (and an empty table) when the file cannot be read.
bool LoadAccountList(AccountTable& table, const QString& path, const PasswordKeyStore& keys);

// Saves the whole table through the atomic writer with every password protected (the key is made when
// none exists yet). Raises FileError or PasswordKeyError; the old file is then untouched.
void SaveAccountList(AccountTable& table, const QString& path, const PasswordKeyStore& keys);

}  // namespace velbrin
