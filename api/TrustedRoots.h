#pragma once
// The certificates every TLS request verifies against: the system's trusted roots plus the configured
// CA file. Parsed once per process (and per CA file), not on each request: the system bundle holds
// well over a hundred certificates and parsing it costs more than the handshake itself.
#include <openssl/x509.h>
#include <QByteArray>

namespace velbrin::http {

// A store holding one reference for the caller (X509_STORE_free it), or nullptr when the CA file
// cannot be read.
X509_STORE* TrustedRoots(const QByteArray& caFile);

}  // namespace velbrin::http
