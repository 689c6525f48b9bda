/*
 * Checks that TrustedRoots builds an X509 store from the system bundle, adds exactly one
 * certificate for a configured CA file, returns the same store when asked again for the same path,
 * and returns null for a path it cannot read. The Certificates helper counts only the certificate
 * entries in a store, skipping entries of other types such as CRLs.
 */
#include "api/TrustedRoots.h"
#include "sandbox/Sandbox.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

using velbrin::http::TrustedRoots;

namespace {

int Certificates(X509_STORE* store) {
    int n = 0;
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
        if (X509_OBJECT_get_type(sk_X509_OBJECT_value(objects, i)) == X509_LU_X509) ++n;
    return n;
}

}  // namespace

TEST(TrustedRoots, SystemRootsPlusTheConfiguredCaSharedAcrossRequests) {
    X509_STORE* system = TrustedRoots({});
    ASSERT_NE(system, nullptr);
    EXPECT_GT(Certificates(system), 10);  // the system bundle was read, not an empty store

    const auto certs = velbrin::sandbox::MakeTestCertificates();
    X509_STORE* withCa = TrustedRoots(QByteArray::fromStdString(certs.caFile));
    ASSERT_NE(withCa, nullptr);
    // Exactly one more certificate: the test CA.
    EXPECT_EQ(Certificates(withCa), Certificates(system) + 1);
    X509_STORE* again = TrustedRoots(QByteArray::fromStdString(certs.caFile));
    EXPECT_EQ(again, withCa);  // built once

    EXPECT_EQ(TrustedRoots("/nonexistent/ca.pem"), nullptr);
    X509_STORE_free(system);
    X509_STORE_free(withCa);
    X509_STORE_free(again);
}
