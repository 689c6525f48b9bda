#pragma once
// TLS server context from PEM files.
#include <openssl/ssl.h>

#include <string>

namespace velbrin::sandbox {

// A server context for the certificate chain and key; nullptr when they cannot be loaded.
SSL_CTX* CreateServerContext(const std::string& certFile, const std::string& keyFile);

}  // namespace velbrin::sandbox
