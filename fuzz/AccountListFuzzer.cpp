// The account list "naver_IdList.txt" as the program reads it at start-up: any bytes, protected
// passwords whole, damaged or made with another key. A fixed key lets the corpus carry readable ones.
// Also checked: what the reader gives is written and read back unchanged (rows padded to the columns).
#include "fuzz/FuzzSupport.h"
#include "session/AccountList.h"
#include "session/GridTextFile.h"

#include <QDir>
#include <QFile>

using namespace velbrin;
using namespace velbrin::fuzz;

namespace {

// The corpus's passwords are protected with the key bytes 0, 1, ..., 31.
const PasswordKeyStore& FixedKey() {
    static const PasswordKeyStore keys = [] {
        const QString folder = ScratchFolder() + QStringLiteral("/key");
        QDir().mkpath(folder);
        PasswordKeyStore store(folder);
        QByteArray key(PasswordKey::Size, '\0');
        for (int i = 0; i < key.size(); ++i) key[i] = static_cast<char>(i);
        QFile file(store.keyPath());
        file.open(QIODevice::WriteOnly);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(key);
        return store;
    }();
    return keys;
}

GridRows Padded(GridRows rows, int columns) {
    for (QStringList& row : rows)
        while (row.size() < columns) row.append(QString());
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const PasswordKeyStore& keys = FixedKey();
    const QString path = AccountListPath(ScratchFolder());
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(Bytes(data, size));
    }
    AccountTable table;
    Check(LoadAccountList(table, path, keys), "a readable account list loads");
    for (const auto& [id, stored] : table.unreadable())
        Check(!stored.isEmpty(), "an unreadable password keeps its stored text");

    const GridRows rows = DecodeGridText(Bytes(data, size));
    Check(static_cast<int>(rows.size()) == table.rowCount(), "one table row per line");
    int columns = 1;
    for (const QStringList& row : rows) columns = std::max(columns, static_cast<int>(row.size()));
    Check(DecodeGridText(EncodeGridText(rows, columns)) == Padded(rows, columns),
          "the rows read are written and read back unchanged");
    return 0;
}
