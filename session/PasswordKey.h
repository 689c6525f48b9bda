#pragma once
// The per-user key that protects the stored account passwords. It lives outside the account file: in a
// key file of the user's configuration folder that only the user may read (mode 0600), or, where the
// program is given one, in a vault such as the desktop's keyring.
#include <QString>
#include <array>
#include <memory>
#include <stdexcept>

namespace velbrin {

struct PasswordKeyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// 32 key bytes, wiped when the key goes.
class PasswordKey {
  public:
    static constexpr int Size = 32;
    PasswordKey() { bytes_.fill(0); }
    PasswordKey(const PasswordKey& other) = default;
    PasswordKey& operator=(const PasswordKey& other) = default;
    ~PasswordKey();
    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }

  private:
    std::array<unsigned char, Size> bytes_;
};

// A home for the key other than its file (the desktop's keyring, keyring/). One entry per key folder.
class PasswordKeyVault {
  public:
    virtual ~PasswordKeyVault() = default;
    enum class Outcome { Found, Absent, Failed };
    struct Reading {
        Outcome outcome = Outcome::Absent;
        PasswordKey key;  // when Found
        QString problem;  // when Failed: why the vault cannot answer
    };
    virtual Reading read(const QString& folder) const = 0;
    // Empty when the vault took the key, else why not.
    virtual QString write(const QString& folder, const PasswordKey& key) const = 0;
};

class PasswordKeyStore {
  public:
    // The key file lies in `folder`; tests give a temporary one.
    explicit PasswordKeyStore(QString folder = DefaultFolder());
    // With a vault the key lives there: a key file found beside it moves in once (it is removed only
    // after the vault gave the same key back) and a marker file says it did, so that a vault that later
    // refuses or has lost the key is never taken for a first start. `required`: a key the vault does
    // not take is an error; otherwise it goes to the key file as without a vault.
    void setVault(std::shared_ptr<const PasswordKeyVault> vault, bool required);
    const std::shared_ptr<const PasswordKeyVault>& vault() const { return vault_; }
    bool vaultRequired() const { return vaultRequired_; }
    // $XDG_CONFIG_HOME (or ~/.config) + "/Velbrin5".
    static QString DefaultFolder();
    QString folder() const { return folder_; }
    QString keyPath() const;
    // Present once the key lives in a vault (it holds no secret).
    QString vaultMarkerPath() const;

    enum class State { Ready, Missing, Refused };
    struct Lookup {
        State state = State::Missing;
        PasswordKey key;  // when Ready
        QString problem;  // when Refused: why the file cannot be used
    };
    // Reads the key; never creates one. A file that another user owns, that group or others may use,
    // that is a link or has the wrong size is refused, as is a key that moved into a vault which cannot
    // give it now. With a vault that answers, a key file still found is moved into it.
    Lookup Load() const;
    // The key, created first when no key file exists at all. An existing file that cannot be used is
    // never replaced (the passwords protected with it would be lost): raises PasswordKeyError.
    PasswordKey LoadOrCreate() const;

  private:
    Lookup LoadFile() const;
    // Writes the key to the vault, reads it back and leaves the marker; empty when all of it held.
    QString StoreInVault(const PasswordKey& key) const;
    QString WriteVaultMarker() const;  // empty when written
    void MoveIntoVault(const PasswordKey& key) const;
    QString folder_;
    std::shared_ptr<const PasswordKeyVault> vault_;
    bool vaultRequired_ = false;
};

}  // namespace velbrin
