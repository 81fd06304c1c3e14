#include "hostile/hostile_server.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hostile {

namespace {

std::uint64_t StatusField(const char *name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name, 0) == 0) {
            std::istringstream value(line.substr(std::strlen(name)));
            std::uint64_t kib = 0;
            value >> kib;
            return kib * 1024;
        }
    }
    return 0;
}

// How often a sender looks at the process's memory.
constexpr std::uint64_t kMemoryCheckEvery = 1 << 20;
constexpr int kPollMs = 100;

}  // namespace

std::uint64_t ResidentBytes() { return StatusField("VmRSS:"); }
std::uint64_t PeakResidentBytes() { return StatusField("VmHWM:"); }
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

Connection::Connection(int fd, const std::atomic<bool> &stopping, std::uint64_t memoryCeiling,
                       std::atomic<std::uint64_t> &sent, std::atomic<bool> &memoryExceeded)
    : fd_(fd),
      stopping_(stopping),
      memoryCeiling_(memoryCeiling),
      sent_(sent),
      memoryExceeded_(memoryExceeded) {}

bool Connection::ReadHead() {
    std::string &head = head_;
    head.clear();
    char byte[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd waiting{fd_, POLLIN, 0};
        int ready = ::poll(&waiting, 1, kPollMs);
        if (stopping_) return false;
        if (ready <= 0) {
            // A TLS client sends its hello and waits: that is all there is.
            if (!head.empty()) return true;
            continue;
        }
        ssize_t n = ::recv(fd_, byte, sizeof byte, 0);
        if (n <= 0) return false;
        head.append(byte, static_cast<std::size_t>(n));
    }
    return true;
}

bool Connection::Send(const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stopping_) return false;
        pollfd waiting{fd_, POLLOUT, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0) continue;
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        std::uint64_t before = sent_.fetch_add(static_cast<std::uint64_t>(n));
        done += static_cast<std::size_t>(n);
        if ((before + static_cast<std::uint64_t>(n)) / kMemoryCheckEvery !=
                before / kMemoryCheckEvery &&
            ResidentBytes() > memoryCeiling_) {
            memoryExceeded_ = true;
            return false;
        }
    }
    return true;
}

void Connection::Stall() {
    char scratch[4096];
    while (!stopping_) {
        pollfd waiting{fd_, POLLIN, 0};
        int ready = ::poll(&waiting, 1, kPollMs);
        if (ready > 0) {
            ssize_t n = ::recv(fd_, scratch, sizeof scratch, 0);
            if (n <= 0) return;
        }
    }
}

HostileServer::HostileServer(Behaviour behaviour, std::uint64_t memoryAllowance)
    : behaviour_(std::move(behaviour)), memoryCeiling_(ResidentBytes() + memoryAllowance) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        return;  // port() stays 0 and the test fails on it
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

HostileServer::~HostileServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
}

std::string HostileServer::Origin(const char *scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
}

// One connection at a time: every case here needs only one.
void HostileServer::Run() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, kPollMs) <= 0) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Connection connection(fd, stopping_, memoryCeiling_, sent_, memoryExceeded_);
        if (connection.ReadHead()) behaviour_(connection);
        ::close(fd);
    }
}

void SendEndless(Connection &connection, const std::string &head,
                 const std::function<std::string()> &next, std::uint64_t budget) {
    if (!connection.Send(head)) return;
    std::uint64_t sent = head.size();
    while (sent < budget) {
        std::string piece = next();
        if (piece.empty() || !connection.Send(piece)) return;
        sent += piece.size();
    }
}

}  // namespace hostile
