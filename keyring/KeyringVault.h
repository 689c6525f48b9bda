#pragma once
// Where the key that protects the stored passwords lives: the [Security] group of "Velbrin5.ini"
// (PasswordKey: auto, the default, keeps it in the desktop's keyring where a Secret Service such as
// GNOME Keyring or KWallet answers on the session bus and in the key file otherwise; file, always the key
// file, as services and containers have it; keyring, the keyring or an error saying why not).
#include "session/PasswordKey.h"

#include <QString>
#include <memory>

namespace velbrin::keyring {

enum class KeyPlace { Auto, File, Keyring };

// Auto for an absent or unknown value.
KeyPlace ReadKeyPlaceSetting(const QString& iniPath);

// Whether a Secret Service runs on the session bus or is started on demand there.
bool SecretServiceAnswers();

// The keyring's entries of this program ("Velbrin5", one per key folder), read and written through
// qtkeychain. Each call waits for the keyring's answer with the calling thread's events running (user
// input left queued): the thread must be the one the application object lives in.
class KeyringVault : public PasswordKeyVault {
  public:
    // `answers`: whether a Secret Service was found; without one every call fails saying so.
    explicit KeyringVault(bool answers) : answers_(answers) {}
    Reading read(const QString& folder) const override;
    QString write(const QString& folder, const PasswordKey& key) const override;
    // The entry's name for a key folder.
    static QString EntryName(const QString& folder);
    static QString ServiceName();

  private:
    bool answers_;
};

struct KeyPlaceChoice {
    std::shared_ptr<const PasswordKeyVault> vault;  // none: the key file
    bool required = false;                          // the keyring or an error
};
KeyPlaceChoice ChooseKeyPlace(KeyPlace place);
// The choice of the data folder's "Velbrin5.ini", as the window and the headless runs make it.
KeyPlaceChoice KeyPlaceForDataFolder(const QString& dataFolder);

}  // namespace velbrin::keyring
