// CHttpSocket: the exported blocking HTTP client.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/text_convert.h"
#include "download/download_limits.h"
#include "http/address.h"
#include "ossbridge.h"
#include "platform/tcp_socket.h"

namespace {

using platform::kNoSocket;
constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr int kHeaderEndLength = 4;
// "HTTP/1.1 " precedes the three digits of the status code.
constexpr int kStatusOffset = 9;
constexpr int kStatusDigits = 3;

// Appends text while it fits with a terminator; false once it does not.
class HeaderBuilder {
public:
    explicit HeaderBuilder(char *buffer) : buffer_(buffer) {}

    HeaderBuilder &Add(const char *text) {
        std::size_t length = std::strlen(text);
        if (!fits_ || used_ + length + 1 > static_cast<std::size_t>(download::kHeaderCapacity)) {
            fits_ = false;
            return *this;
        }
        std::memcpy(buffer_ + used_, text, length);
        used_ += length;
        return *this;
    }
    HeaderBuilder &Add(long value) {
        char digits[24];
        std::snprintf(digits, sizeof digits, "%ld", value);
        return Add(digits);
    }

    bool Fits() const { return fits_; }
    std::size_t Used() const { return used_; }

private:
    char *buffer_;
    std::size_t used_ = 0;
    bool fits_ = true;
};

const char *OrEmpty(const char *text) { return text ? text : ""; }

}  // namespace

CHttpSocket::CHttpSocket()
    : requestHeader_{},
      responseHeader_{},
      port_(kHttpPort),
      addressText_{},
      connected_(0),
      socket_(kNoSocket),
      lineCursor_(0),
      headerReceived_(0),
      headerSize_(-1),
      receiveLimitMs_(download::kReceiveLimitMs) {}

CHttpSocket::CHttpSocket(const CHttpSocket &other) : CHttpSocket() { CopyFrom(other); }

CHttpSocket &CHttpSocket::operator=(const CHttpSocket &other) {
    if (this != &other) {
        CloseSocket();
        CopyFrom(other);
    }
    return *this;
}

CHttpSocket::~CHttpSocket() { CloseSocket(); }

// Every field is copied; the socket moves, so only this object closes it.
void CHttpSocket::CopyFrom(const CHttpSocket &other) {
    std::memcpy(requestHeader_, other.requestHeader_, sizeof requestHeader_);
    std::memcpy(responseHeader_, other.responseHeader_, sizeof responseHeader_);
    port_ = other.port_;
    std::memcpy(addressText_, other.addressText_, sizeof addressText_);
    connected_ = other.connected_;
    socket_ = other.socket_;
    lineCursor_ = other.lineCursor_;
    headerReceived_ = other.headerReceived_;
    headerSize_ = other.headerSize_;
    receiveLimitMs_ = other.receiveLimitMs_;
    other.socket_ = kNoSocket;
    other.connected_ = 0;
}

int CHttpSocket::Socket() {
    if (connected_) return 0;
    // A socket made earlier and never connected is replaced, not leaked.
    if (socket_ != kNoSocket) CloseSocket();
    socket_ = platform::OpenTcpSocket();
    return socket_ != kNoSocket ? 1 : 0;
}

int CHttpSocket::Connect(char *host, int port) {
    if (!host) return 0;
    if (connected_) CloseSocket();
    port_ = port;
    if (socket_ == kNoSocket || port <= 0 || port > 65535) return 0;

    unsigned char octets[4] = {};
    if (!platform::ResolveIpv4(host, octets)) return 0;
    std::snprintf(addressText_, sizeof addressText_, "%d.%d.%d.%d", octets[0], octets[1], octets[2],
                  octets[3]);
    if (!platform::ConnectTcp(socket_, octets, port)) return 0;
    connected_ = 1;
    return 1;
}

const char *CHttpSocket::FormatRequestHeader(char *server, char *object, long &length, char *cookie,
                                             char *referer, long from, long to,
                                             int /*serverType*/) {
    std::memset(requestHeader_, 0, sizeof requestHeader_);
    HeaderBuilder header(requestHeader_);
    header.Add("GET ").Add(OrEmpty(object)).Add(" HTTP/1.1").Add("\r\n");
    header.Add("Host:").Add(OrEmpty(server)).Add("\r\n");
    if (referer) header.Add("Referer:").Add(referer).Add("\r\n");
    header.Add("Accept:*/*").Add("\r\n");
    header.Add("User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)").Add("\r\n");
    header.Add("Connection:Keep-Alive").Add("\r\n");
    if (cookie) header.Add("Set Cookie:0").Add(cookie).Add("\r\n");
    if (from > 0) {
        header.Add("Range: bytes=").Add(from).Add("-");
        if (to > from) header.Add(to);
        header.Add("\r\n");
    }
    header.Add("\r\n");
    // A request that does not fit is not sent cut: it is left empty.
    if (!header.Fits()) std::memset(requestHeader_, 0, sizeof requestHeader_);
    length = header.Fits() ? static_cast<long>(header.Used()) : 0;
    return requestHeader_;
}

int CHttpSocket::SendRequest(const char *header, long length) {
    if (!connected_) return 0;
    if (!header) header = requestHeader_;
    if (length == 0) length = static_cast<long>(std::strlen(requestHeader_));
    if (length <= 0) return 0;
    long sent = 0;
    while (sent < length) {
        long n = platform::SendSome(socket_, header + sent, length - sent);
        if (n <= 0) return 0;
        sent += n;
    }
    int headerLength = 0;
    GetResponseHeader(headerLength);
    return 1;
}

// One byte per receive, so that no body byte is taken; the whole header must
// arrive within the receive limit, however slowly it trickles.
void CHttpSocket::ReadResponseHeader() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(receiveLimitMs_);
    int size = 0;
    while (size < download::kHeaderCapacity) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        if (platform::WaitReadable(socket_, static_cast<int>(left.count())) <= 0) break;
        if (platform::ReceiveSome(socket_, responseHeader_ + size, 1) <= 0) break;
        ++size;
        if (size >= kHeaderEndLength && std::memcmp(responseHeader_ + size - kHeaderEndLength,
                                                    kHeaderEnd, kHeaderEndLength) == 0)
            break;
    }
    headerSize_ = size;
    headerReceived_ = 1;
}

const char *CHttpSocket::GetResponseHeader(int &length) {
    if (!headerReceived_ && connected_) ReadResponseHeader();
    length = headerReceived_ ? headerSize_ : 0;
    return responseHeader_;
}

long CHttpSocket::Receive(char *buffer, long maxLength) {
    if (!connected_ || !buffer || maxLength <= 0) return 0;
    long n = platform::ReceiveSome(socket_, buffer, maxLength);
    if (n > 0) return n;
    CloseSocket();
    return n < 0 ? -1 : 0;
}

// The socket is released even when closing reports an error, so the handle
// is forgotten either way; keeping it could close a reused number.
int CHttpSocket::CloseSocket() {
    bool closed = true;
    if (socket_ != kNoSocket) closed = platform::CloseTcpSocket(socket_);
    socket_ = kNoSocket;
    connected_ = 0;
    return closed ? 1 : 0;
}

int CHttpSocket::GetRequestHeader(char *header, int maxLength) const {
    if (!header || maxLength <= 0) return 0;
    int count = std::min(maxLength, static_cast<int>(std::strlen(requestHeader_)));
    std::memcpy(header, requestHeader_, static_cast<std::size_t>(count));
    return count;
}

int CHttpSocket::SetTimeout(int milliseconds, int type) {
    if (socket_ == kNoSocket || milliseconds < 0) return 0;
    if (!platform::SetTimeLimit(socket_, milliseconds, type != 0)) return 0;
    // Zero means "no limit" to the socket; the header read stays bounded.
    if (type == 0 && milliseconds > 0) receiveLimitMs_ = milliseconds;
    return 1;
}

int CHttpSocket::GetResponseLine(char *line, int maxLength) {
    if (lineCursor_ >= headerSize_) {
        lineCursor_ = 0;
        return -1;
    }
    if (!line || maxLength <= 0) return 0;
    int count = 0;
    while (count < maxLength && lineCursor_ < headerSize_) {
        char c = responseHeader_[lineCursor_++];
        line[count++] = c;
        if (c == '\n') break;
    }
    return count;
}

int CHttpSocket::GetField(const wchar_t *name, wchar_t *value, int maxLength) {
    if (!headerReceived_ || !name) return -1;
    std::wstring header;
    try {
        header =
            AnsiToWideText(std::string(responseHeader_, static_cast<std::size_t>(headerSize_)));
    } catch (...) {
        return -1;  // nothing thrown reaches the host
    }
    std::wstring wanted(name);
    std::size_t found = header.find(wanted);
    if (wanted.empty() || found == std::wstring::npos) return -1;
    // The value follows ": " after the name and runs to the end of its line.
    std::size_t start = found + wanted.size() + 2;
    std::size_t end = start <= header.size() ? header.find(L"\r\n", start) : std::wstring::npos;
    if (end == std::wstring::npos) {
        if (value && maxLength > 0) value[0] = L'\0';
        return -1;
    }
    if (value && maxLength > 0) {
        std::size_t shown = std::min(end - start, static_cast<std::size_t>(maxLength - 1));
        header.copy(value, shown, start);
        value[shown] = L'\0';
    }
    return static_cast<int>(end - start);
}

int CHttpSocket::GetServerState() {
    if (!headerReceived_ || headerSize_ < kStatusOffset + kStatusDigits) return -1;
    int state = 0;
    for (int i = kStatusOffset; i < kStatusOffset + kStatusDigits; ++i) {
        char c = responseHeader_[i];
        if (c < '0' || c > '9') return -1;
        state = state * 10 + (c - '0');
    }
    return state;
}
