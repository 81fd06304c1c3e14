#pragma once

#include <openssl/x509_vfy.h>

// Reads the trust anchors OpenSSL's default verify paths name into `store`,
// all at once: the file SSL_CERT_FILE names (or the built-in default file)
// and the hash-named certificates of each folder SSL_CERT_DIR lists (or of
// the built-in default folder), with each certificate's cached extension
// data filled in. Nothing is looked up or filled in later, so connections
// sharing the store only read it while they verify. Missing files and
// folders add nothing; a store left empty fails every chain.
void LoadTrustStore(X509_STORE *store);
