#include "http/trust_store.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

void PrepareTrustAnchors(X509_STORE *store) {
    // Fill each anchor's cached extension data now, while only this thread
    // sees the store. Otherwise the first handshake to use an anchor fills
    // it while handshakes on other threads read it; OpenSSL orders that with
    // atomics inside the uninstrumented library, which ThreadSanitizer cannot
    // see, so every such first use was reported as a race.
    STACK_OF(X509_OBJECT) *objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509 *anchor = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        if (anchor) X509_check_purpose(anchor, -1, 0);
    }
    // A certificate already present, or a file that is no certificate, only
    // leaves an error on the queue; the store keeps what did load.
    ERR_clear_error();
}
