#pragma once

#include <openssl/x509_vfy.h>

// Reads the trust anchors into `store`, all at once, with each certificate's
// cached extension data filled in. Nothing is looked up or filled in later,
// so connections sharing the store only read it while they verify. Missing
// files and folders add nothing; a store left empty fails every chain.
//
// Linux: what OpenSSL's default verify paths name: the file SSL_CERT_FILE
// names (or the built-in default file) and the hash-named certificates of
// each folder SSL_CERT_DIR lists (or of the built-in default folder).
// Windows: the certificates of the system ROOT store, or, when SSL_CERT_FILE
// is set, those of that file instead; no folder fixed when OpenSSL was built
// is read there.
void LoadTrustStore(X509_STORE *store);

// Fills the cached extension data of every certificate in `store` and clears
// what loading left on OpenSSL's error queue; the end of LoadTrustStore.
void PrepareTrustAnchors(X509_STORE *store);
