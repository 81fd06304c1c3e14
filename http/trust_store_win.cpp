#include "http/trust_store.h"

#include <string>

#include <openssl/x509.h>

#include "platform/environment.h"

// After OpenSSL: windows.h must not come first.
#include "platform/windows_api.h"
#include <wincrypt.h>

namespace {

// The ROOT store of the current user, which includes the machine's roots.
void AddSystemRoots(X509_STORE *store) {
    HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
    if (!roots) return;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(roots, nullptr); cert;
         cert = CertEnumCertificatesInStore(roots, cert)) {
        const unsigned char *der = cert->pbCertEncoded;
        X509 *x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
        if (!x509) continue;
        X509_STORE_add_cert(store, x509);
        X509_free(x509);
    }
    CertCloseStore(roots, 0);
}

}  // namespace

// OpenSSL's own default paths point at a folder fixed when OpenSSL was
// built, which means nothing on the host's system: they are never read.
void LoadTrustStore(X509_STORE *store) {
    // UTF-8: OpenSSL opens such a name through its UTF-16 form.
    const std::string file = platform::EnvironmentValue("SSL_CERT_FILE");
    if (!file.empty()) {
        X509_STORE_load_file(store, file.c_str());
    } else {
        AddSystemRoots(store);
    }
    PrepareTrustAnchors(store);
}
