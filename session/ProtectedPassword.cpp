/*
 * Encrypts a password into a text cell, and back, with AES-256-GCM under the PasswordKey.
 * ProtectPassword builds nonce, ciphertext and tag in one buffer, Base64-encodes it and puts the
 * marker in front. UnprotectPassword strips the marker and splits the decoded buffer at the same
 * offsets. GCM's tag check then rejects damaged cells and cells made with a different key. Both
 * sides feed the marker in as associated data, so a blob decrypts only with that same marker.
 */
#include "session/ProtectedPassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <QByteArray>
#include <memory>

namespace velbrin {

namespace {

// A 12-byte nonce and a full 16-byte tag; UnprotectPassword splits the blob at exactly these
// sizes.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
const QByteArray kMarker = QByteArrayLiteral("VB5PW1:");

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext NewContext() {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw PasswordKeyError("No cipher context");
    return ctx;
}

// Wipes a byte buffer that held a password.
struct Wiped {
    // Holds a reference, so a Wiped must be declared after its buffer; it is then destroyed first
    // and cleanses the bytes while they still exist.
    QByteArray& bytes;
    ~Wiped() {
        if (!bytes.isEmpty()) OPENSSL_cleanse(bytes.data(), static_cast<size_t>(bytes.size()));
    }
};

const unsigned char* U(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

}  // namespace

QString ProtectedPasswordMarker() {
    return QString::fromLatin1(kMarker);
}

bool IsProtectedPassword(const QString& cell) {
    return cell.startsWith(ProtectedPasswordMarker());
}

QString ProtectPassword(const QString& password, const PasswordKey& key) {
    QByteArray plain = password.toUtf8();
    Wiped wipePlain{plain};
    // Example: "abc" gives 3 UTF-8 bytes, so the blob is 12 + 3 + 16 = 31 bytes, which Base64
    // turns into 44 characters after the marker.
    QByteArray blob(kNonceSize + plain.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    if (RAND_bytes(out, kNonceSize) != 1) throw PasswordKeyError("No random bytes for a nonce");

    CipherContext ctx = NewContext();
    int len = 0;
    int finalLen = 0;
    // The chain stops at the first failing call. The IV length is set before the key and nonce are
    // given. The update with a null output feeds the marker as associated data. GCM adds no
    // padding, so len + finalLen must equal the plaintext size.
    const bool ok =
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), out) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, U(kMarker), static_cast<int>(kMarker.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), out + kNonceSize, &len, U(plain), static_cast<int>(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), out + kNonceSize + len, &finalLen) == 1 &&
        len + finalLen == plain.size() &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, out + kNonceSize + plain.size()) == 1;
    if (!ok) throw PasswordKeyError("The password could not be encrypted");
    return ProtectedPasswordMarker() + QString::fromLatin1(blob.toBase64());
}

std::optional<QString> UnprotectPassword(const QString& cell, const PasswordKey& key) {
    // A cell without the marker is not treated as an error, just as not ours.
    if (!IsProtectedPassword(cell)) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(cell.mid(kMarker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Malformed Base64 fails outright. Fewer than 28 bytes cannot hold a nonce and a tag. An empty
    // password gives exactly 28 bytes and a cipherSize of 0.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize) return std::nullopt;
    const QByteArray& blob = decoded.decoded;
    const int cipherSize = static_cast<int>(blob.size()) - kNonceSize - kTagSize;
    QByteArray plain(cipherSize, '\0');
    Wiped wipePlain{plain};
    // The tag is copied because EVP_CIPHER_CTX_ctrl takes a non-const pointer.
    QByteArray tag = blob.right(kTagSize);

    CipherContext ctx = NewContext();
    int len = 0;
    int finalLen = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    const bool ok =
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), U(blob)) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, U(kMarker), static_cast<int>(kMarker.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), out, &len, U(blob) + kNonceSize, cipherSize) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out + len, &finalLen) == 1;  // checks the tag
    // On a tag mismatch the bytes already decrypted into plain are not returned; Wiped clears
    // them.
    if (!ok) return std::nullopt;
    return QString::fromUtf8(plain.constData(), len + finalLen);
}

}  // namespace velbrin
