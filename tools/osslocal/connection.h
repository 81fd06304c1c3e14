// One connection's request loop, blocking, on its own thread.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "handler.h"

namespace osslocal {

// What a connection is told when it is accepted.
struct ConnectionSettings {
    unsigned long long id = 0;  // logged with each of its requests
    long idle_limit_ms = 0;     // a kept connection idle this long is closed; 0: never
};

// Reads requests and writes responses until the peer closes, an error
// occurs, a response ends the connection or it stays idle past its limit.
// Owns the socket.
void ServePlain(boost::asio::ip::tcp::socket socket, Handler &handler,
                const ConnectionSettings &settings);
void ServeTls(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context &tls, Handler &handler,
              const ConnectionSettings &settings);

// Size of one body read; also the chunk handed to a sink.
constexpr std::size_t kBodyChunk = 1024 * 1024;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr std::uint64_t kBodyLimit = std::uint64_t(1) << 42;
// How long a connection that answered before reading the body still reads
// (and drops) what the client sends, before it closes.
constexpr long kLingerMs = 2000;

}  // namespace osslocal
