#include "listener.h"

#include <atomic>
#include <exception>
#include <thread>

#include "connection.h"

namespace osslocal {

namespace asio = boost::asio;

namespace {

// Connection ids, unique across the listeners of the process.
std::atomic<unsigned long long> next_connection{1};

}  // namespace

Listener::Listener(const std::string &address, unsigned short port, Handler &handler,
                   asio::ssl::context *tls, long idle_limit_ms)
    : acceptor_(io_), handler_(handler), tls_(tls), idle_limit_ms_(idle_limit_ms) {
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
        Handler &handler = handler_;
        asio::ssl::context *tls = tls_;
        ConnectionSettings settings{next_connection++, idle_limit_ms_};
        std::thread([socket = std::move(socket), &handler, tls, settings]() mutable {
            // A failure ends this connection only, never the server.
            try {
                if (tls)
                    ServeTls(std::move(socket), *tls, handler, settings);
                else
                    ServePlain(std::move(socket), handler, settings);
            } catch (const std::exception &) {
            }
        }).detach();
    }
}

}  // namespace osslocal
