#include "platform/tcp_socket.h"

#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// The protocol database may be missing (containers); TCP's number is fixed.
int TcpProtocolNumber() {
    protoent entry{};
    protoent *found = nullptr;
    char scratch[1024];
    if (getprotobyname_r("tcp", &entry, scratch, sizeof scratch, &found) == 0 && found)
        return found->p_proto;
    return IPPROTO_TCP;
}

}  // namespace

int OpenTcpSocket() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, TcpProtocolNumber());
    return fd >= 0 ? fd : kNoSocket;
}

bool ResolveIpv4(const char *host, unsigned char address[4]) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    sockaddr_in first{};
    std::memcpy(&first, found->ai_addr, sizeof first);
    ::freeaddrinfo(found);
    std::memcpy(address, &first.sin_addr.s_addr, 4);
    return true;
}

// SO_SNDTIMEO bounds connect on Linux.
bool ConnectTcp(int socket, const unsigned char address[4], int port) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    std::memcpy(&peer.sin_addr.s_addr, address, 4);
    peer.sin_port = htons(static_cast<uint16_t>(port));
    return ::connect(socket, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0;
}

long SendSome(int socket, const char *data, long length) {
    ssize_t n;
    do {
        n = ::send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

long ReceiveSome(int socket, char *buffer, long length) {
    ssize_t n;
    do {
        n = ::recv(socket, buffer, static_cast<size_t>(length), 0);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<long>(n);
}

int WaitReadable(int socket, int milliseconds) {
    pollfd waiting{socket, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&waiting, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

bool SetTimeLimit(int socket, int milliseconds, bool send) {
    timeval limit{};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    return ::setsockopt(socket, SOL_SOCKET, send ? SO_SNDTIMEO : SO_RCVTIMEO, &limit,
                        sizeof limit) == 0;
}

// Linux releases the descriptor even when close reports an error.
bool CloseTcpSocket(int socket) { return ::close(socket) == 0; }

}  // namespace platform
