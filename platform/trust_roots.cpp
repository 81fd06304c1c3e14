#include "platform/trust_roots.h"

namespace platform {

// Linux keeps its roots as files in the folders OpenSSL's paths name.
bool HasSystemRootStore() { return false; }

std::vector<std::string> SystemRootCertificates() { return {}; }

}  // namespace platform
