/*
 * Builds TLS material for the sandbox server: a server SSL_CTX loaded from PEM files, and on
 * request a throwaway test CA with a localhost server certificate that it signs.
 * MakeTestCertificates makes a fresh temporary folder and generates a P-256 key for each
 * certificate. It builds the self-signed CA first, then the server certificate issued by it, and
 * writes the CA certificate, server certificate and server key to separate PEM files whose paths
 * it returns. Generation failures clear the OpenSSL error queue and throw std::runtime_error
 * through Check, while CreateServerContext reports failure as nullptr.
 */
#include "sandbox/Tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "sandbox/Sandbox.h"

namespace velbrin::sandbox {

SSL_CTX* CreateServerContext(const std::string& certFile, const std::string& keyFile) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return nullptr;
    // Clients that offer only TLS versions below 1.2 are refused during the handshake.
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        // Clearing the queue keeps these load errors from surfacing on a later, unrelated OpenSSL
        // call; the caller sees only nullptr.
        ERR_clear_error();
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

namespace {

// One deleter type with an overload per resource, so each unique_ptr alias frees its pointer with
// the matching OpenSSL or C call.
struct Deleters {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(FILE* p) const { std::fclose(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleters>;
using CertPtr = std::unique_ptr<X509, Deleters>;

void Check(bool ok, const char* what) {
    if (!ok) {
        ERR_clear_error();
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

KeyPtr NewKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key generation failed");
    return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer is set alongside the subject because authority_key_identifier with keyid:always
    // reads the issuer's subject key identifier. Likewise, subject_key_identifier "hash" hashes
    // the subject's public key, which NewCert sets before adding any extension.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    Check(ok == 1, "extension");
}

CertPtr NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca) {
    CertPtr cert(X509_new());
    Check(cert != nullptr, "certificate");
    // Version field value 2 means X.509 v3, the version that carries extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the 128-bit random serial a positive integer.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // The certificate is valid from an hour ago for seven days, so a client whose clock runs
    // slightly behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Velbrin sandbox"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // With no issuer, the certificate signs itself: its issuer name is its own subject, and its
    // own key signs it.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (ca) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // The alternative names match the addresses the server listens under: localhost and
        // 127.0.0.1.
        AddExtension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signing");
    return cert;
}

void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    std::unique_ptr<FILE, Deleters> f(std::fopen(path.c_str(), "wb"));
    Check(f != nullptr, "cannot write file");
    if (cert) Check(PEM_write_X509(f.get(), cert) == 1, "writing certificate");
    if (key)
        Check(PEM_write_PrivateKey(f.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing key");
}

}  // namespace

TestCertificates MakeTestCertificates() {
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the folder it made. A set,
    // non-empty TMPDIR takes the place of /tmp.
    std::string pattern = "/tmp/velbrin-sandbox-ca-XXXXXX";
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp)
        pattern = std::string(tmp) + "/velbrin-sandbox-ca-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr, "cannot make a temporary folder");

    TestCertificates out;
    out.dir = pattern;
    out.caFile = out.dir + "/ca.pem";
    out.certFile = out.dir + "/server.pem";
    out.keyFile = out.dir + "/server-key.pem";

    const KeyPtr caKey = NewKey();
    const CertPtr ca = NewCert(caKey.get(), "Velbrin sandbox test CA", nullptr, nullptr, true);
    const KeyPtr serverKey = NewKey();
    const CertPtr server = NewCert(serverKey.get(), "localhost", ca.get(), caKey.get(), false);

    // The CA key is never written and is freed on return, so no further certificates can be issued
    // under this CA.
    WritePem(out.caFile, ca.get(), nullptr);
    WritePem(out.certFile, server.get(), nullptr);
    WritePem(out.keyFile, nullptr, serverKey.get());
    ::chmod(out.keyFile.c_str(), 0600);
    return out;
}

}  // namespace velbrin::sandbox
