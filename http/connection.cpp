#include "http/connection.h"

#include <openssl/ssl.h>

#include <boost/asio/ssl/host_name_verification.hpp>

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

bool IsAddressLiteral(const std::string &host) {
    error_code error;
    asio::ip::make_address(host, error);
    return !error;
}

}  // namespace

Connection::Connection(asio::io_context &service, ConnectionKey key,
                       std::shared_ptr<TlsClientSettings> settings)
    : key_(std::move(key)), socket_(service), settings_(std::move(settings)) {
    if (!key_.tls) return;
    stream_ = std::make_unique<asio::ssl::stream<tcp::socket &>>(socket_, settings_->context());
    stream_->set_verify_mode(asio::ssl::verify_peer);
    // The chain must reach a trusted root and the leaf must name this host.
    // The check holds no reference to an exchange: the connection may
    // outlive the one that made it.
    stream_->set_verify_callback(asio::ssl::host_name_verification(key_.host));
    if (!IsAddressLiteral(key_.host)) {
        SSL_set_tlsext_host_name(stream_->native_handle(), key_.host.c_str());
        settings_->OfferSession(stream_->native_handle(), key_.host);
    }
}

bool Connection::StillIdle() {
    if (!socket_.is_open()) return false;
    // Bytes nobody asked for in the TLS layer, decrypted or not yet: the
    // peer is not where it should be.
    if (stream_) {
        SSL *ssl = stream_->native_handle();
        if (SSL_has_pending(ssl) == 1 || BIO_ctrl_pending(SSL_get_rbio(ssl)) > 0) return false;
    }
    error_code error;
    socket_.non_blocking(true, error);
    if (error) return false;
    char byte;
    socket_.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
    error_code ignored;
    socket_.non_blocking(false, ignored);
    // Nothing to read yet is the only good answer; end of stream, a reset or
    // unrequested bytes all rule the connection out.
    return error == asio::error::would_block;
}

void Connection::Close() {
    error_code ignored;
    socket_.close(ignored);
}
