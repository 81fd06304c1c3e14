#include "download/scripted_server.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace download_test {

namespace {

constexpr int kPollSliceMs = 50;

bool SendAll(int fd, const std::string &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ScriptedServer::ScriptedServer(std::vector<Step> script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        throw std::runtime_error("loopback listener failed");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    Finish();
    ::close(listener_);
}

std::string ScriptedServer::Url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedServer::Finish() {
    if (thread_.joinable()) thread_.join();
}

std::string ScriptedServer::Request() {
    Finish();
    return request_;
}

bool ScriptedServer::ClientClosed() {
    Finish();
    return clientClosed_;
}

// Polls in slices so that destruction can always end the thread.
bool ScriptedServer::WaitReadable(int fd) {
    while (!stop_) {
        pollfd waiting{fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, kPollSliceMs);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
    return false;
}

void ScriptedServer::Run() {
    if (!WaitReadable(listener_)) return;
    int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    while (request_.find("\r\n\r\n") == std::string::npos && WaitReadable(peer)) {
        char byte;
        if (::recv(peer, &byte, 1, 0) != 1) break;
        request_ += byte;
    }
    bool open = true;
    for (const Step &step : script_) {
        if (step.kind == Step::Send && !SendAll(peer, step.bytes)) break;
        if (step.kind == Step::Close) {
            open = false;
            break;
        }
        if (step.kind == Step::Hold) break;
    }
    // Hold: drain whatever the client sends until it closes.
    while (open && WaitReadable(peer)) {
        char scratch[4096];
        ssize_t n = ::recv(peer, scratch, sizeof scratch, 0);
        if (n == 0) clientClosed_ = true;
        if (n <= 0) break;
    }
    ::close(peer);
}

}  // namespace download_test
