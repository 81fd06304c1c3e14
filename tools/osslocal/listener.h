// Accepts connections on one port and serves each on its own thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <string>

#include "handler.h"

namespace osslocal {

class Listener {
public:
    // tls may be null for plain HTTP. idle_limit_ms: how long a kept
    // connection may wait for its next request (0: without end). Throws when
    // the port cannot be bound.
    Listener(const std::string &address, unsigned short port, Handler &handler,
             boost::asio::ssl::context *tls, long idle_limit_ms);
    unsigned short port() const;
    // Starts the accept loop on a detached thread; the listener must outlive it.
    void Start();

private:
    void AcceptLoop();

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    Handler &handler_;
    boost::asio::ssl::context *tls_;
    long idle_limit_ms_;
};

}  // namespace osslocal
