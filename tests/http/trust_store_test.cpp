#include "http/trust_store.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "support/environment_setting.h"
#include "support/scratch_folder.h"

namespace {

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Store = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;

Key NewKey() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

void AddExtension(X509 *cert, int nid, const char *value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    ASSERT_NE(extension, nullptr);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for common name `name`, told apart by `serial`: a CA signed
// by its own key, or a server certificate signed by `issuer`.
Certificate Make(const std::string &name, long serial, EVP_PKEY *key, X509 *issuer = nullptr,
                 EVP_PKEY *issuerKey = nullptr) {
    Certificate cert(X509_new(), &X509_free);
    X509_set_version(cert.get(), X509_VERSION_3);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(name.c_str()), -1, -1, 0);
    X509_set_issuer_name(
        cert.get(), issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(cert.get()));
    X509_set_pubkey(cert.get(), key);
    if (!issuer) {
        AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), NID_key_usage, "critical,keyCertSign");
    }
    X509_sign(cert.get(), issuer ? issuerKey : key, EVP_sha256());
    return cert;
}

std::string Pem(X509 *cert) {
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char *data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

// The name OpenSSL's hashed folder lookup opens for certificates of this subject.
std::string HashName(X509 *cert, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "%08lx.%d", X509_subject_name_hash(cert), n);
    return name;
}

// "CN#serial" of every certificate in the store, sorted.
std::set<std::string> Contents(X509_STORE *store) {
    std::set<std::string> labels;
    STACK_OF(X509_OBJECT) *objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509 *cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (!cert) continue;
        char name[64] = "";
        X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
        labels.insert(std::string(name) + "#" +
                      std::to_string(ASN1_INTEGER_get(X509_get0_serialNumber(cert))));
    }
    return labels;
}

Store LoadWith(const std::string &file, const std::string &folders) {
    testsupport::EnvironmentSetting fileSetting("SSL_CERT_FILE", file);
    testsupport::EnvironmentSetting folderSetting("SSL_CERT_DIR", folders);
    Store store(X509_STORE_new(), &X509_STORE_free);
    LoadTrustStore(store.get());
    return store;
}

class TrustStore : public ::testing::Test {
protected:
    TrustStore() : key_(NewKey()) {}
    // A CA certificate's PEM text.
    std::string Ca(const std::string &name, long serial) {
        Certificate cert = Make(name, serial, key_.get());
        return Pem(cert.get());
    }
    std::string HashOf(const std::string &name, int n) {
        return HashName(Make(name, 1, key_.get()).get(), n);
    }

    Key key_;
    testsupport::ScratchFolder scratch_;
};

TEST_F(TrustStore, ReadsTheFileAndTheHashNamedCertificatesOfEachFolder) {
    struct File {
        std::string path;  // relative to the scratch folder
        std::string text;
    };
    struct Case {
        const char *what;
        std::vector<File> files;
        std::string file;     // SSL_CERT_FILE, relative
        std::string folders;  // SSL_CERT_DIR, each folder relative
        std::set<std::string> loaded;
    } cases[] = {
        {"a bundle file and a folder",
         {{"bundle.pem", Ca("A", 1) + Ca("B", 2)}, {"one/" + HashOf("C", 0), Ca("C", 3)}},
         "bundle.pem",
         "one",
         {"A#1", "B#2", "C#3"}},
        // Certificates sharing a subject are numbered; the lookup stops at
        // the first number missing.
        {"numbered names up to the first gap",
         {{"one/" + HashOf("C", 0), Ca("C", 1)},
          {"one/" + HashOf("C", 1), Ca("C", 2)},
          {"one/" + HashOf("C", 3), Ca("C", 4)}},
         "none.pem",
         "one",
         {"C#1", "C#2"}},
        {"names the folder lookup never opens",
         {{"one/notes.pem", Ca("D", 1)},
          {"one/ca-certificates.crt", Ca("D", 2)},
          {"one/" + HashOf("D", 0) + ".bak", Ca("D", 3)},
          {"one/" + HashOf("D", 0).substr(0, 8) + ".r0", Ca("D", 4)}},
         "none.pem",
         "one",
         {}},
        {"several folders, a missing one skipped",
         {{"one/" + HashOf("A", 0), Ca("A", 1)}, {"two/" + HashOf("B", 0), Ca("B", 2)}},
         "none.pem",
         "one:missing::two",
         {"A#1", "B#2"}},
        {"nothing where the settings point", {}, "none.pem", "missing", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScratchFolder folder;
        for (const File &file : c.files) folder.Write(file.path, file.text);
        std::string folders;
        std::size_t start = 0;
        while (start <= c.folders.size()) {
            std::size_t end = c.folders.find(':', start);
            if (end == std::string::npos) end = c.folders.size();
            if (start > 0) folders += ':';
            if (end > start) folders += folder.Path(c.folders.substr(start, end - start));
            start = end + 1;
        }
        Store store = LoadWith(folder.Path(c.file), folders);
        EXPECT_EQ(Contents(store.get()), c.loaded);
    }
}

// What verifies is what was read when the store was made: a certificate
// that arrives in the folder later is never looked up.
TEST_F(TrustStore, AnchorsAreReadOnceAndNeverLookedUpLater) {
    Certificate ca = Make("Anchor", 1, key_.get());
    Key serverKey = NewKey();
    Certificate leaf = Make("server", 2, serverKey.get(), ca.get(), key_.get());
    auto verify = [&](X509_STORE *store) {
        X509_STORE_CTX *context = X509_STORE_CTX_new();
        X509_STORE_CTX_init(context, store, leaf.get(), nullptr);
        int verified = X509_verify_cert(context);
        int error = X509_STORE_CTX_get_error(context);
        X509_STORE_CTX_free(context);
        return verified == 1 ? X509_V_OK : error;
    };
    std::string anchorName = "anchors/" + HashName(ca.get(), 0);

    scratch_.MakeFolder("anchors");
    Store before = LoadWith(scratch_.Path("none.pem"), scratch_.Path("anchors"));
    scratch_.Write(anchorName, Pem(ca.get()));
    EXPECT_EQ(verify(before.get()), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);

    Store after = LoadWith(scratch_.Path("none.pem"), scratch_.Path("anchors"));
    EXPECT_EQ(verify(after.get()), X509_V_OK);
}

}  // namespace
