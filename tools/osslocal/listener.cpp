#include "listener.h"

#include <exception>
#include <thread>

#include "connection.h"

namespace osslocal {

namespace asio = boost::asio;

Listener::Listener(const std::string& address, unsigned short port, Handler& handler,
                   asio::ssl::context* tls)
    : acceptor_(io_), handler_(handler), tls_(tls) {
  asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(asio::socket_base::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(asio::socket_base::max_listen_connections);
}

unsigned short Listener::port() const { return acceptor_.local_endpoint().port(); }

void Listener::Start() {
  std::thread([this] { AcceptLoop(); }).detach();
}

void Listener::AcceptLoop() {
  for (;;) {
    boost::system::error_code ec;
    asio::ip::tcp::socket socket(io_);
    acceptor_.accept(socket, ec);
    if (ec) {
      if (ec == asio::error::bad_descriptor) return;
      continue;
    }
    Handler& handler = handler_;
    asio::ssl::context* tls = tls_;
    std::thread([socket = std::move(socket), &handler, tls]() mutable {
      // A failure ends this connection only, never the server.
      try {
        if (tls)
          ServeTls(std::move(socket), *tls, handler);
        else
          ServePlain(std::move(socket), handler);
      } catch (const std::exception&) {
      }
    }).detach();
  }
}

}  // namespace osslocal
