#include "platform/trust_roots.h"

#include "platform/windows_api.h"
#include <wincrypt.h>

namespace platform {

bool HasSystemRootStore() { return true; }

std::vector<std::string> SystemRootCertificates() {
    std::vector<std::string> certificates;
    HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
    if (!roots) return certificates;
    for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(roots, nullptr); cert;
         cert = CertEnumCertificatesInStore(roots, cert)) {
        certificates.emplace_back(reinterpret_cast<const char *>(cert->pbCertEncoded),
                                  cert->cbCertEncoded);
    }
    CertCloseStore(roots, 0);
    return certificates;
}

}  // namespace platform
