#pragma once
// A vendor key pair made at test time: the private key signs the sandbox's release, the public key is
// the launcher's release key. No key is ever committed.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <QFile>
#include <QString>
#include <stdexcept>
#include <string>

namespace velbrin::testing {

struct ReleaseKeys {
    std::string privatePem;
    QString publicFile;  // PEM public key, written into the given folder
};

inline std::string Pem(EVP_PKEY* key, bool privatePart) {
    BIO* mem = BIO_new(BIO_s_mem());
    const int ok = privatePart ? PEM_write_bio_PrivateKey(mem, key, nullptr, nullptr, 0, nullptr, nullptr)
                               : PEM_write_bio_PUBKEY(mem, key);
    char* data = nullptr;
    const long size = BIO_get_mem_data(mem, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(mem);
    if (ok != 1) throw std::runtime_error("PEM output failed");
    return pem;
}

// An Ed25519 pair; `type` "RSA" makes a key of the wrong kind for the refusal tests.
inline ReleaseKeys MakeReleaseKeys(const QString& folder, const char* type = "ED25519") {
    EVP_PKEY* key = std::string(type) == "RSA" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                                               : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
    if (!key) throw std::runtime_error("key generation failed");
    ReleaseKeys keys;
    keys.privatePem = Pem(key, true);
    const std::string publicPem = Pem(key, false);
    EVP_PKEY_free(key);
    keys.publicFile =
        folder + QStringLiteral("/release-") + QString::fromLatin1(type) + QStringLiteral(".pub.pem");
    QFile out(keys.publicFile);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(publicPem.data(), static_cast<qint64>(publicPem.size())) < 0)
        throw std::runtime_error("cannot write the public key");
    return keys;
}

}  // namespace velbrin::testing
