#pragma once

#include <string>
#include <vector>

namespace platform {

// Whether the system keeps its trusted root certificates in a store of its
// own (Windows' ROOT store) rather than as files that OpenSSL's default
// verify paths name (Linux).
bool HasSystemRootStore();

// The DER encodings of the certificates in that store: the current user's
// ROOT store, which includes the machine's roots. Empty where there is none.
std::vector<std::string> SystemRootCertificates();

}  // namespace platform
