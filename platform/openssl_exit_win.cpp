// OpenSSL on Windows queues its clean-up with _onexit, which runs in the
// host's exit() while the library's I/O threads still use OpenSSL (the
// library's own exit handlers run later, when the DLL detaches). Freeing
// OpenSSL's state under them crashes the exit, so OpenSSL is told at load,
// before any other use, never to clean up: the process's end frees it.
#include <openssl/crypto.h>

namespace {

// Priority 101: before the static initialisers, which may use OpenSSL.
__attribute__((constructor(101))) void KeepOpenSslUntilTheProcessEnds() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

}  // namespace
