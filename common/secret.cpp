#include "common/secret.h"

#include <openssl/crypto.h>

void WipeSecret(std::string &secret) {
    if (!secret.empty()) OPENSSL_cleanse(&secret[0], secret.size());
    secret.clear();
}

void WipeSecret(std::wstring &secret) {
    if (!secret.empty()) OPENSSL_cleanse(&secret[0], secret.size() * sizeof(wchar_t));
    secret.clear();
}
