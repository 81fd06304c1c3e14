// One connection's request loop, blocking, on its own thread.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "handler.h"

namespace osslocal {

// Reads requests and writes responses until the peer closes, an error
// occurs or a response ends the connection. Owns the socket.
void ServePlain(boost::asio::ip::tcp::socket socket, Handler& handler);
void ServeTls(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
              Handler& handler);

// Size of one body read; also the chunk handed to a sink.
constexpr std::size_t kBodyChunk = 1024 * 1024;
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr std::uint64_t kBodyLimit = std::uint64_t(1) << 42;

}  // namespace osslocal
