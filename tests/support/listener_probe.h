#pragma once
// A loopback port that is listened on and never served: it tells whether a
// client connected to it. A connect on loopback completes its handshake
// before it returns, so once a blocking client has returned, the connection
// it made (if any) already waits in the queue: the answer needs no waiting.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace testsupport {

class ListenerProbe {
public:
    // On a free port, or on `port` (80 and 443 need a private network namespace).
    explicit ListenerProbe(std::uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            throw std::runtime_error("loopback listener failed");
        port_ = ntohs(address.sin_port);
    }
    ~ListenerProbe() { ::close(fd_); }
    ListenerProbe(const ListenerProbe &) = delete;
    ListenerProbe &operator=(const ListenerProbe &) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:" + port.
    std::string Authority() const { return "127.0.0.1:" + std::to_string(port_); }

    // True when a connection was made since the last call (that one is closed).
    bool Contacted() { return WaitForContact(0); }
    // Contacted, waiting up to `limitMs` for a client that connects later
    // (an asynchronous one).
    bool WaitForContact(int limitMs) {
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, limitMs) <= 0) return false;
        int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer >= 0) ::close(peer);
        return true;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace testsupport
