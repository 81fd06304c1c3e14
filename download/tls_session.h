#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <openssl/ssl.h>

class TlsClientSettings;

namespace download {

// A verified TLS client session over a connected socket of the download,
// with the trust of every other TLS exchange of the library. Its bytes move
// through the download's own socket calls, so each is bounded by the
// socket's time limits and a peer that has gone raises no signal.
class TlsSession {
public:
    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    // The handshake with `host` (a name, sent as the server name, or an
    // IPv4 address): the chain must reach a trusted root and the leaf must
    // name host. False on any failure, a refused certificate included.
    bool Start(int socket, const std::string &host);
    // Sends up to length bytes: the count, or -1.
    long Write(const char *data, std::size_t length);
    // Up to length bytes: the count; 0 at the peer's end; -1 on failure.
    long Read(char *buffer, std::size_t length);
    // Bytes already received that a Read returns without waiting.
    bool HasPending() const;

private:
    std::shared_ptr<TlsClientSettings> settings_;
    SSL *ssl_ = nullptr;
};

}  // namespace download
