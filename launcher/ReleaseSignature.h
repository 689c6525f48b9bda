#pragma once
// Authenticity of a release program: an Ed25519 signature, published beside the download (its address +
// ".sig", 64 raw bytes), checked against the vendor's public key. What is signed is the release's
// statement, which binds the version and the file name to the bytes, so that a signed release can be
// installed neither under another name nor as another version:
//   "Velbrin5 release\nversion: VERSION\nfile: FILE NAME\nsha256: SHA-256 OF THE BYTES, LOWER-CASE HEX\n"
#include <QByteArray>
#include <QString>
#include <memory>

class QFile;
typedef struct evp_pkey_st EVP_PKEY;

namespace velbrin::launcher {

inline constexpr qsizetype kSignatureSize = 64;

class ReleaseKey {
  public:
    ReleaseKey() = default;
    // Reads a PEM public key; an invalid key with the reason in *error when the file cannot be read
    // or holds no Ed25519 key.
    static ReleaseKey FromPemFile(const QString& path, QString* error);

    bool valid() const { return key_ != nullptr; }
    // True when `signature` is this key's signature over `bytes`.
    bool verifies(const char* bytes, qsizetype size, const QByteArray& signature) const;

  private:
    std::shared_ptr<EVP_PKEY> key_;
};

// The statement of a release.
QByteArray ReleaseStatement(const QString& version, const QString& fileName, const QByteArray& sha256);

// Checks the signature of the release `version` of `fileName` whose bytes are the file at `path`;
// false with the reason in *why.
bool VerifyRelease(const ReleaseKey& key, const QString& path, const QString& version,
                   const QString& fileName, const QByteArray& signature, QString* why);
// The same over a file already open for reading (the download just written, through its own handle).
bool VerifyRelease(const ReleaseKey& key, QFile& file, const QString& version, const QString& fileName,
                   const QByteArray& signature, QString* why);

}  // namespace velbrin::launcher
