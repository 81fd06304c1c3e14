#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace download {

class TlsSession;

// The download's TCP connection, plain or with TLS over it, with one owner
// that closes it. Every wait is bounded by the limit given at construction:
// the connect, the handshake's and every other send and receive, and the
// arrival of the whole response head.
class Connection {
public:
    explicit Connection(int limitMs);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Connects to the first IPv4 address of host (a name or dotted quad).
    bool Connect(const char *host, int port);
    // Verified TLS with host from now on (see TlsSession::Start).
    bool StartTls(const std::string &host);
    bool SendAll(const char *data, std::size_t length);
    // Reads the response head in blocks: true once its blank line has come
    // within the first kHeaderCapacity bytes. headLength is then the head's
    // size and filled the bytes placed in buffer; those after the head are
    // the body's start. capacity is at least kHeaderCapacity.
    bool ReadHead(char *buffer, std::size_t capacity, std::size_t &headLength, std::size_t &filled);
    // Up to length bytes: the count; 0 at the peer's end; -1 on failure or
    // when the limit passes.
    long Receive(char *buffer, std::size_t length);

private:
    // What a receive returns, over TLS when it is started.
    long ReceiveSome(char *buffer, std::size_t length);

    int socket_;
    int limitMs_;
    std::unique_ptr<TlsSession> tls_;
};

}  // namespace download
