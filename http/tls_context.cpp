#include "http/tls_context.h"

#include <openssl/ssl.h>

#include "http/trust_store.h"
#include "platform/environment.h"

namespace {

// Bucket host names are few; the bound only keeps a host that talks to
// endless names from growing the table.
constexpr std::size_t kMaxSessions = 256;

// Where a context finds its settings. Not the context's app data: Asio keeps
// its verification callback there and deletes it with the context.
int SettingsIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

}  // namespace

TlsClientSettings::TlsClientSettings() : context_(boost::asio::ssl::context::tls_client) {
    SSL_CTX *ctx = context_.native_handle();
    // Read whole now (see trust_store.h), so that handshakes on the I/O
    // threads only read the store they share. Without a trust store every
    // chain fails, which is the safe outcome.
    LoadTrustStore(SSL_CTX_get_cert_store(ctx));
    SSL_CTX_set_ex_data(ctx, SettingsIndex(), this);
    // Sessions are kept here, by name, not in OpenSSL's own cache.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &TlsClientSettings::OnNewSession);
}

TlsClientSettings::~TlsClientSettings() {
    for (auto &entry : sessions_) SSL_SESSION_free(entry.second);
}

void TlsClientSettings::OfferSession(SSL *ssl, const std::string &serverName) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = sessions_.find(serverName);
    if (found == sessions_.end()) return;
    // Each connection resumes from its own copy: OpenSSL changes a session
    // while its connection reads (new tickets), so one session object shared
    // by parallel connections is written by one while another reads it.
    SSL_SESSION *copy = SSL_SESSION_dup(found->second);
    if (!copy) return;
    SSL_set_session(ssl, copy);
    SSL_SESSION_free(copy);  // the connection holds its own reference
}

int TlsClientSettings::OnNewSession(SSL *ssl, SSL_SESSION *session) {
    auto *self = static_cast<TlsClientSettings *>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), SettingsIndex()));
    const char *name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (!self || !name) return 0;
    // A copy: OpenSSL marks the connection's own session unusable when that
    // connection later ends without a TLS close, as servers often do.
    SSL_SESSION *copy = SSL_SESSION_dup(session);
    if (copy) self->Keep(name, copy);
    return 0;
}

void TlsClientSettings::Keep(const std::string &serverName, SSL_SESSION *session) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = sessions_.find(serverName);
    if (found != sessions_.end()) {
        SSL_SESSION_free(found->second);
        found->second = session;
        return;
    }
    if (sessions_.size() >= kMaxSessions) {
        SSL_SESSION_free(sessions_.begin()->second);
        sessions_.erase(sessions_.begin());
    }
    sessions_.emplace(serverName, session);
}

std::shared_ptr<TlsClientSettings> ClientTlsSettings() {
    struct Current {
        std::mutex lock;
        std::string configuration;
        std::shared_ptr<TlsClientSettings> settings;
    };
    // Never destroyed: OpenSSL tears itself down at exit before the
    // library's statics would be, and freeing a context after that crashes.
    static Current *current = new Current;
    std::string wanted = platform::EnvironmentValue("SSL_CERT_FILE") + '\n' +
                         platform::EnvironmentValue("SSL_CERT_DIR");
    std::lock_guard<std::mutex> hold(current->lock);
    if (!current->settings || wanted != current->configuration) {
        current->settings = std::make_shared<TlsClientSettings>();
        current->configuration = wanted;
    }
    return current->settings;
}
