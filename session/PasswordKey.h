#pragma once
// The per-user key that protects the stored account passwords. It lives outside the account file, in a
// key file of the user's configuration folder that only the user may read (mode 0600).
#include <QString>
#include <array>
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

class PasswordKeyStore {
  public:
    // The key file lies in `folder`; tests give a temporary one.
    explicit PasswordKeyStore(QString folder = DefaultFolder());
    // $XDG_CONFIG_HOME (or ~/.config) + "/Velbrin5".
    static QString DefaultFolder();
    QString folder() const { return folder_; }
    QString keyPath() const;

    enum class State { Ready, Missing, Refused };
    struct Lookup {
        State state = State::Missing;
        PasswordKey key;  // when Ready
        QString problem;  // when Refused: why the file cannot be used
    };
    // Reads the key; never creates one. A file that another user owns, that group or others may use,
    // that is a link or has the wrong size is refused.
    Lookup Load() const;
    // The key, created first when no key file exists at all. An existing file that cannot be used is
    // never replaced (the passwords protected with it would be lost): raises PasswordKeyError.
    PasswordKey LoadOrCreate() const;

  private:
    QString folder_;
};

}  // namespace velbrin
