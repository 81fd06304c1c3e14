#include "platform/tcp_socket.h"

#include <cstring>

#include "platform/windows_api.h"

namespace platform {

namespace {

// The exported client keeps a socket in an int, which holds a SOCKET on
// 32-bit Windows.
static_assert(sizeof(SOCKET) <= sizeof(int), "a SOCKET must fit the client's int");

constexpr WORD kWinsockVersion = MAKEWORD(2, 2);

SOCKET AsSocket(int socket) { return static_cast<SOCKET>(static_cast<unsigned>(socket)); }

// Winsock works only after WSAStartup; it counts its callers, so starting
// once here never disturbs the host's or Asio's own start-up.
bool WinsockStarted() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(kWinsockVersion, &data) == 0;
    }();
    return started;
}

int TcpProtocolNumber() {
    // Winsock keeps the entry per thread.
    const protoent *found = getprotobyname("tcp");
    return found ? found->p_proto : IPPROTO_TCP;
}

// Waits for a connection started without blocking; within milliseconds.
bool FinishConnect(SOCKET s, int milliseconds) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval limit{};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    if (select(0, nullptr, &writable, &failed, &limit) <= 0) return false;
    return FD_ISSET(s, &writable) && !FD_ISSET(s, &failed);
}

}  // namespace

int OpenTcpSocket() {
    if (!WinsockStarted()) return kNoSocket;
    // Not inheritable, like SOCK_CLOEXEC. Overlapped, or the receive time
    // limit has no effect.
    const int protocol = TcpProtocolNumber();
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, protocol, nullptr, 0,
                          WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
        // Systems before Windows 7 SP1 lack the flag: clear the handle's
        // inheritance afterwards instead.
        s = WSASocketW(AF_INET, SOCK_STREAM, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (s != INVALID_SOCKET)
            SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    return s == INVALID_SOCKET ? kNoSocket : static_cast<int>(s);
}

bool ResolveIpv4(const char *host, unsigned char address[4]) {
    if (!WinsockStarted()) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    sockaddr_in first{};
    std::memcpy(&first, found->ai_addr, sizeof first);
    freeaddrinfo(found);
    std::memcpy(address, &first.sin_addr.s_addr, 4);
    return true;
}

// Windows' connect ignores the send time limit, so a limited connect is
// started without blocking and awaited for that long.
bool ConnectTcp(int socket, const unsigned char address[4], int port) {
    SOCKET s = AsSocket(socket);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    std::memcpy(&peer.sin_addr.s_addr, address, 4);
    peer.sin_port = htons(static_cast<u_short>(port));
    DWORD limit = 0;
    int size = sizeof limit;
    if (getsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<char *>(&limit), &size) != 0)
        limit = 0;
    if (limit == 0) return connect(s, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0;
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return false;
    bool connected =
        connect(s, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0 ||
        (WSAGetLastError() == WSAEWOULDBLOCK && FinishConnect(s, static_cast<int>(limit)));
    u_long blocking = 0;
    return ioctlsocket(s, FIONBIO, &blocking) == 0 && connected;
}

long SendSome(int socket, const char *data, long length) {
    int n = send(AsSocket(socket), data, static_cast<int>(length), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long ReceiveSome(int socket, char *buffer, long length) {
    int n = recv(AsSocket(socket), buffer, static_cast<int>(length), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int WaitReadable(int socket, int milliseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(AsSocket(socket), &readable);
    timeval limit{};
    limit.tv_sec = milliseconds / 1000;
    limit.tv_usec = (milliseconds % 1000) * 1000;
    int ready = select(0, &readable, nullptr, nullptr, &limit);
    return ready == SOCKET_ERROR ? -1 : (ready > 0 ? 1 : 0);
}

// Winsock takes the limit as milliseconds in a DWORD.
bool SetTimeLimit(int socket, int milliseconds, bool send) {
    DWORD limit = static_cast<DWORD>(milliseconds);
    return setsockopt(AsSocket(socket), SOL_SOCKET, send ? SO_SNDTIMEO : SO_RCVTIMEO,
                      reinterpret_cast<const char *>(&limit), sizeof limit) == 0;
}

bool CloseTcpSocket(int socket) { return closesocket(AsSocket(socket)) == 0; }

}  // namespace platform
