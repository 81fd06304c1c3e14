#pragma once

namespace platform {

// Blocking IPv4 TCP sockets for the exported HTTP client. A socket is a
// plain value (a descriptor, or a Winsock SOCKET, 32 bits on i686) that its
// owner closes; kNoSocket is none.
constexpr int kNoSocket = -1;

// A new stream socket, not inherited by child processes; kNoSocket on failure.
int OpenTcpSocket();
// The first IPv4 address of host (a name or dotted quad), in network order.
bool ResolveIpv4(const char *host, unsigned char address[4]);
// Connects within the socket's send time limit, when one is set.
bool ConnectTcp(int socket, const unsigned char address[4], int port);
// Sends up to length bytes: the count sent, or -1 on failure. A peer that
// has gone raises no signal.
long SendSome(int socket, const char *data, long length);
// Receives up to length bytes: the count, 0 at the peer's end, -1 on failure
// or when the receive time limit passes.
long ReceiveSome(int socket, char *buffer, long length);
// 1 when data (or the peer's end) can be received, 0 when milliseconds
// passed first, -1 on failure.
int WaitReadable(int socket, int milliseconds);
// The receive (send false) or send time limit; 0 means none.
bool SetTimeLimit(int socket, int milliseconds, bool send);
// Closes the socket; false when the system reported an error (the socket is
// released either way).
bool CloseTcpSocket(int socket);

}  // namespace platform
