#pragma once

// Throw-away certificate authorities for TLS tests, and the trust settings
// that make a test trust its own CA and nothing else.

#include <memory>
#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace testsupport {

struct TlsFiles {
    std::string certificateChain;
    std::string privateKey;
};

// A CA and a server certificate for the given DNS names (and 127.0.0.1),
// made by tools/make-test-ca in a scratch folder that lives as long as any
// copy of the TestCa. Throws when the tool fails.
struct TestCa {
    std::shared_ptr<const ScratchFolder> folder;
    std::string caFile;
    TlsFiles server;
};
TestCa MakeTestCa(const std::vector<std::string> &names);

// Points OpenSSL's default trust settings (SSL_CERT_FILE, SSL_CERT_DIR) and
// curl's (CURL_CA_BUNDLE) at `caFile` alone: the folder setting names an
// empty folder, so no system certificate folder from the surroundings is
// trusted.
void TrustOnly(const std::string &caFile);

}  // namespace testsupport
