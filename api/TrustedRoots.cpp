#include "api/TrustedRoots.h"

#include <curl/curl.h>
#include <openssl/x509v3.h>
#include <map>
#include <mutex>

namespace velbrin::http {

namespace {

struct SystemRoots {
    QByteArray bundle;     // libcurl's default CA bundle file
    QByteArray directory;  // and its default hashed directory
};

SystemRoots FindSystemRoots() {
    SystemRoots roots;
    if (CURL* handle = curl_easy_init()) {
        char* bundle = nullptr;
        char* directory = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle) roots.bundle = bundle;
        if (curl_easy_getinfo(handle, CURLINFO_CAPATH, &directory) == CURLE_OK && directory)
            roots.directory = directory;
        curl_easy_cleanup(handle);
    }
    return roots;
}

// OpenSSL fills a certificate's extension cache (key identifiers, constraints, fingerprint) on its first
// use in a verification. Filled here, before the store is handed out, the requests verifying against it
// at the same time only read the shared certificates.
void CacheExtensions(X509_STORE* store) {
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
            X509_check_purpose(cert, -1, 0);
}

X509_STORE* Build(const SystemRoots& system, const QByteArray& caFile) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    bool loaded = false;
    if (!system.bundle.isEmpty()) loaded |= X509_STORE_load_file(store, system.bundle.constData()) == 1;
    if (!system.directory.isEmpty()) loaded |= X509_STORE_load_path(store, system.directory.constData()) == 1;
    if (!loaded) X509_STORE_set_default_paths(store);
    if (!caFile.isEmpty() && X509_STORE_load_file(store, caFile.constData()) != 1) {
        X509_STORE_free(store);
        return nullptr;
    }
    CacheExtensions(store);
    return store;
}

// One store per CA file, kept for the life of the process.
struct Stores {
    std::mutex lock;
    std::map<QByteArray, X509_STORE*> byCaFile;
};

}  // namespace

X509_STORE* TrustedRoots(const QByteArray& caFile) {
    static const SystemRoots system = FindSystemRoots();
    // Never destroyed: a request still running at exit must not meet a freed store.
    static Stores& stores = *new Stores;
    std::lock_guard guard(stores.lock);
    X509_STORE*& store = stores.byCaFile[caFile];
    if (!store) store = Build(system, caFile);  // a file that failed is tried again next time
    if (!store) return nullptr;
    X509_STORE_up_ref(store);
    return store;
}

}  // namespace velbrin::http
