#include "http/trust_store.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include <openssl/x509.h>

#include "platform/environment.h"
#include "platform/trust_roots.h"

namespace {

namespace fs = std::filesystem;

// The folder list separator of SSL_CERT_DIR (read only where the system
// keeps its roots as files).
constexpr char kDirSeparator = ':';

std::string SettingOrDefault(const char *environmentName, const char *builtIn) {
    const char *value = std::getenv(environmentName);
    return value ? value : builtIn;
}

// "<8 lower-case hex digits>.<n>": the certificate names OpenSSL's hashed
// folder lookup opens (CRLs, ".r<n>", are not checked by default and stay out).
bool IsHashedCertificateName(const std::string &name, std::string &hash) {
    if (name.size() < 10 || name[8] != '.') return false;
    for (std::size_t i = 0; i < 8; ++i) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    for (std::size_t i = 9; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
    }
    hash = name.substr(0, 8);
    return true;
}

// The certificates the lazy lookup could ever reach: for each hash,
// <hash>.0, <hash>.1, ... up to the first number missing.
void LoadHashedFolder(X509_STORE *store, const fs::path &folder) {
    std::error_code error;
    std::set<std::string> hashes;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string hash;
        if (IsHashedCertificateName(it->path().filename().string(), hash)) hashes.insert(hash);
    }
    for (const std::string &hash : hashes) {
        for (int n = 0;; ++n) {
            fs::path file = folder / (hash + "." + std::to_string(n));
            if (!fs::is_regular_file(file, error)) break;
            X509_STORE_load_file(store, file.string().c_str());
        }
    }
}

// What OpenSSL's default verify paths name: the file and the folders.
void LoadDefaultPaths(X509_STORE *store) {
    std::string file =
        SettingOrDefault(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    std::error_code error;
    if (fs::is_regular_file(file, error)) X509_STORE_load_file(store, file.c_str());

    std::string folders =
        SettingOrDefault(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(kDirSeparator, start);
        if (end == std::string::npos) end = folders.size();
        if (end > start) LoadHashedFolder(store, folders.substr(start, end - start));
        start = end + 1;
    }
}

// The system's own store, or the file SSL_CERT_FILE names instead. OpenSSL's
// default paths point at a folder fixed when OpenSSL was built, which means
// nothing on the host's system: they are never read.
void LoadSystemStore(X509_STORE *store) {
    // UTF-8: OpenSSL opens such a name through its UTF-16 form.
    const std::string file = platform::EnvironmentValue("SSL_CERT_FILE");
    if (!file.empty()) {
        X509_STORE_load_file(store, file.c_str());
        return;
    }
    for (const std::string &der : platform::SystemRootCertificates()) {
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(der.data());
        X509 *x509 = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
        if (!x509) continue;
        X509_STORE_add_cert(store, x509);
        X509_free(x509);
    }
}

}  // namespace

void LoadTrustStore(X509_STORE *store) {
    if (platform::HasSystemRootStore()) {
        LoadSystemStore(store);
    } else {
        LoadDefaultPaths(store);
    }
    PrepareTrustAnchors(store);
}
