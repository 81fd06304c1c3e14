#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/ssl/context.hpp>

// Client TLS settings shared by every exchange. Reading the trust store costs
// milliseconds (a system bundle holds well over a hundred certificates), so it
// is read once per trust configuration, whole, when the settings are made
// (see http/trust_store.h): a change of SSL_CERT_FILE or SSL_CERT_DIR brings
// new settings. It also keeps the latest TLS session of each
// server name, so that the next exchange with that server resumes the session
// instead of repeating the full handshake. The session of a name was made by
// a handshake that verified that name's certificate under these same trust
// settings.
class TlsClientSettings {
public:
    TlsClientSettings();
    ~TlsClientSettings();
    TlsClientSettings(const TlsClientSettings &) = delete;
    TlsClientSettings &operator=(const TlsClientSettings &) = delete;

    boost::asio::ssl::context &context() { return context_; }
    // Offers the kept session of serverName to a connection before its handshake.
    void OfferSession(SSL *ssl, const std::string &serverName);

private:
    static int OnNewSession(SSL *ssl, SSL_SESSION *session);
    void Keep(const std::string &serverName, SSL_SESSION *session);

    boost::asio::ssl::context context_;
    std::mutex lock_;
    std::map<std::string, SSL_SESSION *> sessions_;
};

// The settings for the current trust configuration; exchanges hold them alive.
std::shared_ptr<TlsClientSettings> ClientTlsSettings();
