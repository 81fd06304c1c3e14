// The bytes a download server sends, read by CHttpSocket over a real
// loopback connection: the header read, its lines and fields, the status,
// and the body receives after it.
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz/fuzz_check.h"
#include "ossbridge.h"

namespace {

// Connections complete against the backlog, so one thread can be both ends.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        FUZZ_CHECK(fd_ >= 0);
        FUZZ_CHECK(::bind(fd_, reinterpret_cast<sockaddr *>(&address), size) == 0);
        FUZZ_CHECK(::listen(fd_, 4) == 0);
        FUZZ_CHECK(::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) == 0);
        port_ = ntohs(address.sin_port);
    }
    int port() const { return port_; }
    int Accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Far below the socket buffers, so writing it all never blocks.
constexpr std::size_t kMaxInput = 32 * 1024;

const wchar_t *const kFields[] = {L"Content-Length", L"Content-Type", L"HTTP", L":",
                                  L"\r\n",           L"Length: "};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static Listener listener;
    if (size > kMaxInput) return 0;

    CHttpSocket client;
    FUZZ_CHECK(client.Socket() == 1);
    char host[] = "127.0.0.1";
    FUZZ_CHECK(client.Connect(host, listener.port()) == 1);
    int server = listener.Accept();
    FUZZ_CHECK(server >= 0);
    std::size_t written = 0;
    while (written < size) {
        ssize_t n = ::send(server, data + written, size - written, MSG_NOSIGNAL);
        FUZZ_CHECK(n > 0);
        written += static_cast<std::size_t>(n);
    }
    ::shutdown(server, SHUT_WR);

    char server_name[] = "127.0.0.1", object[] = "/a";
    long requestLength = 0;
    client.FormatRequestHeader(server_name, object, requestLength, nullptr, nullptr, 0, 0, 0);
    FUZZ_CHECK(client.SendRequest(nullptr, requestLength) == 1);

    int headerSize = -1;
    client.GetResponseHeader(headerSize);
    FUZZ_CHECK(headerSize >= 0 && headerSize <= 1024);
    FUZZ_CHECK(static_cast<std::size_t>(headerSize) <= size);

    // Lines cover the header exactly once, then the end is reported.
    char line[64];
    int covered = 0, count;
    while ((count = client.GetResponseLine(line, sizeof line)) != -1) {
        FUZZ_CHECK(count > 0);
        covered += count;
        FUZZ_CHECK(covered <= headerSize);
    }
    FUZZ_CHECK(covered == headerSize);

    for (const wchar_t *name : kFields) {
        for (int room : {1, 2, 30, 1100}) {
            wchar_t value[1100];
            value[0] = L'\x7f';
            int result = client.GetField(name, value, room);
            if (result >= 0) {
                FUZZ_CHECK(std::wcslen(value) ==
                           static_cast<std::size_t>(std::min(result, room - 1)));
            }
        }
    }
    int state = client.GetServerState();
    FUZZ_CHECK(state == -1 || (state >= 0 && state <= 999));

    // The header read takes no byte beyond the header.
    std::size_t body = 0;
    char block[1024];
    long n;
    while ((n = client.Receive(block, sizeof block)) > 0) body += static_cast<std::size_t>(n);
    FUZZ_CHECK(static_cast<std::size_t>(headerSize) + body == size);
    ::close(server);
    return 0;
}
