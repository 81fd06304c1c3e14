#pragma once

#include <memory>
#include <string>
#include <tuple>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "http/tls_context.h"

// What a kept connection may be reused for: the same scheme, host name and
// port, and for TLS the same trust configuration that verified its peer.
struct ConnectionKey {
    bool tls = false;
    std::string host;
    std::string port;
    // Identity only; the connection holds the settings alive.
    const TlsClientSettings *trust = nullptr;

    bool operator<(const ConnectionKey &other) const {
        return std::tie(tls, host, port, trust) <
               std::tie(other.tls, other.host, other.port, other.trust);
    }
};

// One TCP connection, with its TLS layer for https. An exchange owns it while
// it runs; afterwards the idle set may keep it for the next exchange with the
// same key. Its asynchronous operations complete on whatever executor the
// caller binds to their handlers.
class Connection {
public:
    // For https: the TLS layer verifies the peer's chain against settings
    // and its certificate against key.host, sends the name as SNI and offers
    // the session kept for it. Throws when the TLS layer cannot be made.
    Connection(boost::asio::io_context &service, ConnectionKey key,
               std::shared_ptr<TlsClientSettings> settings);
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    const ConnectionKey &key() const { return key_; }
    boost::asio::ip::tcp::socket &socket() { return socket_; }
    // Null for plain HTTP.
    boost::asio::ssl::stream<boost::asio::ip::tcp::socket &> *tls() { return stream_.get(); }

    // True while the peer has neither closed nor reset the connection nor
    // sent anything since the last response: the state a kept connection
    // must be in to carry the next request.
    bool StillIdle();
    void Close();

private:
    ConnectionKey key_;
    boost::asio::ip::tcp::socket socket_;
    // Declared before the stream, so the stream goes first.
    std::shared_ptr<TlsClientSettings> settings_;
    std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket &>> stream_;
};
