#pragma once

#include <openssl/ssl.h>

// Fills the context's trust store with the certificates the system trusts:
// on Linux OpenSSL's default paths (SSL_CERT_FILE and SSL_CERT_DIR when set),
// on Windows the certificates of the system ROOT store, or only the file
// SSL_CERT_FILE names when it is set. Without any, every chain fails, which
// is the safe outcome.
void LoadSystemTrust(SSL_CTX *context);
