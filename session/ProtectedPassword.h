#pragma once
// A password as it is stored: a marker, then the Base64 text of nonce | AES-256-GCM ciphertext | tag,
// with the marker bound in as associated data. Base64 keeps the cell free of ',', '"' and '|'.
#include "session/PasswordKey.h"

#include <QString>
#include <optional>

namespace velbrin {

QString ProtectedPasswordMarker();
bool IsProtectedPassword(const QString& cell);
// A fresh random nonce for every value; raises PasswordKeyError when the cipher fails.
QString ProtectPassword(const QString& password, const PasswordKey& key);
// The password, or nothing when the cell is not ours, is damaged or was made with another key.
std::optional<QString> UnprotectPassword(const QString& cell, const PasswordKey& key);

}  // namespace velbrin
