#include "download/tls_session.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "download/download_limits.h"
#include "http/tls_context.h"
#include "platform/tcp_socket.h"

namespace download {

namespace {

int Clamp(std::size_t length) { return static_cast<int>(std::min<std::size_t>(length, INT_MAX)); }

int SocketOf(BIO *bio) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

int BioWrite(BIO *bio, const char *data, int length) {
    BIO_clear_retry_flags(bio);
    return static_cast<int>(platform::SendSome(SocketOf(bio), data, length));
}

int BioRead(BIO *bio, char *buffer, int length) {
    BIO_clear_retry_flags(bio);
    return static_cast<int>(platform::ReceiveSome(SocketOf(bio), buffer, length));
}

long BioControl(BIO *, int command, long, void *) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO *bio) {
    BIO_set_init(bio, 1);
    return 1;
}

// A blocking socket BIO over the platform's socket calls. Never freed: the
// sessions of every download thread share it until the process ends.
const BIO_METHOD *SocketMethod() {
    static const BIO_METHOD *method = [] {
        BIO_METHOD *made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ossbridge download socket");
        if (!made) return made;
        BIO_meth_set_write(made, BioWrite);
        BIO_meth_set_read(made, BioRead);
        BIO_meth_set_ctrl(made, BioControl);
        BIO_meth_set_create(made, BioCreate);
        return made;
    }();
    return method;
}

}  // namespace

TlsSession::TlsSession() : settings_(ClientTlsSettings()) {}

TlsSession::~TlsSession() {
    if (ssl_) SSL_free(ssl_);
}

bool TlsSession::Start(int socket, const std::string &host) {
    const BIO_METHOD *method = SocketMethod();
    ssl_ = method ? SSL_new(settings_->context().native_handle()) : nullptr;
    BIO *bio = ssl_ ? BIO_new(method) : nullptr;
    bool ready = bio != nullptr;
    if (ready) {
        BIO_set_data(bio, reinterpret_cast<void *>(static_cast<std::intptr_t>(socket)));
        SSL_set_bio(ssl_, bio, bio);  // the session owns the BIO now
        SSL_set_verify(ssl_, SSL_VERIFY_PEER, nullptr);
        // The leaf must name the host: its address, or its name.
        X509_VERIFY_PARAM *check = SSL_get0_param(ssl_);
        bool literal = X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) == 1;
        ready = literal || (X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size()) == 1 &&
                            SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1);
        if (ready && !literal) settings_->OfferSession(ssl_, host);
        // Several whole records per socket read, not one record's header
        // and body in two reads.
        SSL_set_read_ahead(ssl_, 1);
        SSL_set_default_read_buffer_len(ssl_, static_cast<std::size_t>(kTlsReadAhead));
    }
    ready = ready && SSL_connect(ssl_) == 1 && SSL_get_verify_result(ssl_) == X509_V_OK;
    // What failed stays on this thread's error queue otherwise, for the
    // host's next OpenSSL call to find.
    if (!ready) ERR_clear_error();
    return ready;
}

long TlsSession::Write(const char *data, std::size_t length) {
    int n = SSL_write(ssl_, data, Clamp(length));
    if (n > 0) return n;
    ERR_clear_error();
    return -1;
}

long TlsSession::Read(char *buffer, std::size_t length) {
    int n = SSL_read(ssl_, buffer, Clamp(length));
    if (n > 0) return n;
    int error = SSL_get_error(ssl_, n);
    ERR_clear_error();
    return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool TlsSession::HasPending() const { return SSL_has_pending(ssl_) == 1; }

}  // namespace download
