// The vendor signs each release with its Ed25519 key; the signature is published beside the program.
// What is signed is the release's statement: its version, its file name and the SHA-256 of its bytes.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "sandbox/Sandbox.h"

namespace velbrin::sandbox {

// Reads the PEM private key from memory and signs the bytes in one shot, returning the raw
// signature. Throws if the PEM does not hold an Ed25519 key or if signing fails.
std::string SignEd25519(const std::string& privateKeyPem, const std::string& bytes) {
    std::unique_ptr<BIO, decltype(&BIO_free)> pem(
        BIO_new_mem_buf(privateKeyPem.data(), static_cast<int>(privateKeyPem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        pem ? PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error("release signing: not an Ed25519 private key");
    // Ed25519 takes no separate digest, so the init passes a null message digest and the whole
    // input goes to a single EVP_DigestSign call.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // An Ed25519 signature is 64 bytes; EVP_DigestSign sets length to what it wrote, and the
    // resize applies it.
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        throw std::runtime_error("release signing failed");
    signature.resize(length);
    return signature;
}

std::string ReleaseStatement(const std::string& version, const std::string& fileName,
                             const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("release statement: SHA-256 failed");
    std::string hex;
    // Each digest byte becomes two lowercase hex digits, so SHA-256's 32 bytes give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        const unsigned char b = digest[i];
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    // The statement is line-based, with a fixed header line and then version, file and sha256
    // lines, each ending in "\n". A verifier must rebuild exactly these bytes.
    return "Velbrin5 release\nversion: " + version + "\nfile: " + fileName + "\nsha256: " + hex + "\n";
}

std::string VersionStatement(const std::string& privateKeyPem, const std::string& version,
                             const std::string& fileName, const std::string& expires) {
    const std::string statement = "Velbrin5 version answer\nversion: " + version + "\nfile: " + fileName +
                                  "\nexpires: " + expires + "\n";
    const std::string signature = SignEd25519(privateKeyPem, statement);
    // Base64 needs four characters per three bytes, rounded up, plus one byte for the NUL that
    // EVP_EncodeBlock writes. A 64-byte signature gives 4*22 = 88 characters and an 89-byte
    // buffer, trimmed to the returned 88.
    std::string base64(4 * ((signature.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                       reinterpret_cast<const unsigned char*>(signature.data()),
                                       static_cast<int>(signature.size()));
    base64.resize(static_cast<std::size_t>(length));
    // The signature line covers exactly the statement lines before it, so a reader drops that line
    // and verifies the rest.
    return statement + "signature: " + base64 + "\n";
}

}  // namespace velbrin::sandbox
