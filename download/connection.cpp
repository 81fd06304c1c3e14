#include "download/connection.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "download/download_limits.h"
#include "download/tls_session.h"
#include "platform/tcp_socket.h"

namespace download {

namespace {

constexpr char kHeadEnd[] = "\r\n\r\n";
constexpr std::size_t kHeadEndLength = 4;

long Clamp(std::size_t length) {
    return static_cast<long>(std::min<std::size_t>(length, LONG_MAX));
}

}  // namespace

Connection::Connection(int limitMs) : socket_(platform::OpenTcpSocket()), limitMs_(limitMs) {
    if (socket_ == platform::kNoSocket) return;
    // The send limit also bounds the connect.
    platform::SetTimeLimit(socket_, limitMs_, true);
    platform::SetTimeLimit(socket_, limitMs_, false);
}

Connection::~Connection() {
    tls_.reset();  // before the socket it speaks over
    if (socket_ != platform::kNoSocket) platform::CloseTcpSocket(socket_);
}

bool Connection::Connect(const char *host, int port) {
    unsigned char address[4] = {};
    return socket_ != platform::kNoSocket && host && port > 0 && port <= 65535 &&
           platform::ResolveIpv4(host, address) && platform::ConnectTcp(socket_, address, port);
}

bool Connection::StartTls(const std::string &host) {
    tls_ = std::make_unique<TlsSession>();
    return tls_->Start(socket_, host);
}

bool Connection::SendAll(const char *data, std::size_t length) {
    std::size_t sent = 0;
    while (sent < length) {
        long n = tls_ ? tls_->Write(data + sent, length - sent)
                      : platform::SendSome(socket_, data + sent, Clamp(length - sent));
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// The whole head must arrive within the limit, however slowly it trickles.
bool Connection::ReadHead(char *buffer, std::size_t capacity, std::size_t &headLength,
                          std::size_t &filled) {
    using Clock = std::chrono::steady_clock;
    const std::size_t headCapacity = static_cast<std::size_t>(kHeaderCapacity);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs_);
    filled = 0;
    while (filled < headCapacity && filled < capacity) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // Bytes TLS holds already would not wake the socket.
        bool waiting = !tls_ || !tls_->HasPending();
        if (waiting && platform::WaitReadable(socket_, static_cast<int>(left.count())) <= 0)
            return false;
        long n = ReceiveSome(buffer + filled, capacity - filled);
        if (n <= 0) return false;
        // The blank line may straddle two receives; it must end within the
        // head's buffer.
        std::size_t from = filled >= kHeadEndLength - 1 ? filled - (kHeadEndLength - 1) : 0;
        filled += static_cast<std::size_t>(n);
        const char *scanEnd = buffer + std::min(filled, headCapacity);
        const char *end =
            std::search<const char *>(buffer + from, scanEnd, kHeadEnd, kHeadEnd + kHeadEndLength);
        if (end != scanEnd) {
            headLength = static_cast<std::size_t>(end - buffer) + kHeadEndLength;
            return true;
        }
    }
    return false;
}

long Connection::Receive(char *buffer, std::size_t length) { return ReceiveSome(buffer, length); }

long Connection::ReceiveSome(char *buffer, std::size_t length) {
    return tls_ ? tls_->Read(buffer, length)
                : platform::ReceiveSome(socket_, buffer, Clamp(length));
}

}  // namespace download
