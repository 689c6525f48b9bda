/*
 * Loads an Ed25519 public key with OpenSSL and checks release signatures against it. VerifyRelease
 * hashes the file with SHA-256, builds the release statement from the version, the file name and
 * that digest, and has the key verify the signature over the statement. The path overload only
 * opens the file and hands it to the QFile overload. ReleaseKey holds the OpenSSL key in a
 * shared_ptr that frees it with EVP_PKEY_free, so copies of a key share one OpenSSL object.
 */
#include "launcher/ReleaseSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <QCryptographicHash>
#include <QFile>

namespace velbrin::launcher {

ReleaseKey ReleaseKey::FromPemFile(const QString& path, QString* error) {
    ReleaseKey result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QStringLiteral("cannot read the release key ") + path + QStringLiteral(": ") + file.errorString();
        return result;
    }
    // Only the first 64 KiB are read, which is far more than a PEM public key takes.
    const QByteArray pem = file.read(64 * 1024);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())), &BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    // A key of any other type is refused and freed here, because `result` does not own it yet.
    if (!key || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        *error = QStringLiteral("the release key ") + path + QStringLiteral(" is no Ed25519 public key");
        return result;
    }
    // From here on the shared_ptr owns the key and frees it with the last copy.
    result.key_.reset(key, &EVP_PKEY_free);
    return result;
}

bool ReleaseKey::verifies(const char* bytes, qsizetype size, const QByteArray& signature) const {
    // A signature of any length other than 64 bytes fails before OpenSSL is called.
    if (!key_ || signature.size() != kSignatureSize) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 hashes the message itself: no digest is named, and the message is given whole.
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(bytes), static_cast<size_t>(size)) == 1;
}

QByteArray ReleaseStatement(const QString& version, const QString& fileName, const QByteArray& sha256) {
    // For version "24.1.0" and file "app.exe" this gives "Velbrin5 release\nversion: 24.1.0\nfile:
    // app.exe\nsha256: " followed by 64 lower-case hex digits and "\n".
    return QByteArray("Velbrin5 release\nversion: ") + version.toUtf8() + "\nfile: " + fileName.toUtf8() +
           "\nsha256: " + sha256.toHex() + "\n";
}

bool VerifyRelease(const ReleaseKey& key, QFile& file, const QString& version, const QString& fileName,
                   const QByteArray& signature, QString* why) {
    // Read in pieces: a program file can be large, and only its digest is signed.
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    // The seek is needed because a download's handle stands at its end after writing, and addData
    // reads the device from its position to its end.
    if (!file.seek(0) || !sha256.addData(&file)) {
        *why = QStringLiteral("cannot read ") + file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    const QByteArray statement = ReleaseStatement(version, fileName, sha256.result());
    // Any change to the bytes, the version or the name changes the statement, so the verification
    // fails.
    if (key.verifies(statement.constData(), statement.size(), signature)) return true;
    *why = QStringLiteral("the signature does not match ") + file.fileName() + QStringLiteral(" as ") +
           fileName + QStringLiteral(" version ") + version;
    return false;
}

bool VerifyRelease(const ReleaseKey& key, const QString& path, const QString& version,
                   const QString& fileName, const QByteArray& signature, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    // The QFile closes when it leaves scope, after the check.
    return VerifyRelease(key, file, version, fileName, signature, why);
}

}  // namespace velbrin::launcher
