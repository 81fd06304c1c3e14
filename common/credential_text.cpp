#include "common/credential_text.h"

bool IsCredentialText(const std::string &text) {
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) return false;
    }
    return true;
}

std::string CredentialError(const char *what, const std::string &text) {
    if (IsCredentialText(text)) return "";
    return std::string(what) + " is not printable ASCII without spaces";
}
