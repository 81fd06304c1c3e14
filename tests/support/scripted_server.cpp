#include "support/scripted_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

namespace testsupport {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Action ReadRequest() { return {Action::Kind::ReadRequest, {}, {}}; }
Action DiscardRequest() { return {Action::Kind::DiscardRequest, {}, {}}; }
Action ReadHead() { return {Action::Kind::ReadHead, {}, {}}; }
Action Send(std::string bytes) { return {Action::Kind::Send, std::move(bytes), {}}; }
Action Pause(std::chrono::milliseconds pause) { return {Action::Kind::Pause, {}, pause}; }
Action Close() { return {Action::Kind::Close, {}, {}}; }
Action WaitForPeerClose() { return {Action::Kind::WaitForPeerClose, {}, {}}; }

Script Answer(int status, const std::string &body, const std::string &headerLines) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Scripted\r\n" + headerLines +
                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return {ReadRequest(), Send(head + body)};
}

Script AfterRequest(std::vector<Action> steps) {
    Script script{ReadRequest()};
    bool closes = !steps.empty() && steps.back().kind == Action::Kind::Close;
    script.insert(script.end(), steps.begin(), steps.end());
    if (!closes) script.push_back(WaitForPeerClose());
    return script;
}

void AppendTrickle(Script &script, const std::string &bytes, std::size_t piece,
                   std::chrono::milliseconds pause) {
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        script.push_back(Send(bytes.substr(at, piece)));
        script.push_back(Pause(pause));
    }
}

namespace {

// Declared body length of a request head (0 without Content-Length).
std::uint64_t ContentLength(const std::string &head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::strtoull(head.c_str() + at + 17, nullptr, 10);
}

}  // namespace

struct ScriptedServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::unique_ptr<asio::ssl::context> tls;
    std::thread acceptThread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::deque<Script> queued;
    Script fallback = Answer(200, "");
    std::vector<std::string> requests;
    std::vector<std::string> serverNames;
    std::vector<bool> resumed;
    std::uint64_t bodyBytes = 0;
    int accepted = 0;
    int finished = 0;
    int peerClosed = 0;
    std::set<int> openSockets;  // native handles, so the destructor can wake blocked reads
    std::vector<std::thread> connections;

    void AcceptLoop() {
        for (;;) {
            tcp::socket socket(io);
            boost::system::error_code error;
            acceptor.accept(socket, error);
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) return;
            if (error) continue;
            // Each Send goes out at once, as a server's answer does. Held
            // back by Nagle's rule behind unacknowledged bytes (a TLS
            // server's session tickets), a small answer followed by a Close
            // with unread request bytes would be dropped by the reset.
            socket.set_option(tcp::no_delay(true), error);
            ++accepted;
            Script script = fallback;
            if (!queued.empty()) {
                script = std::move(queued.front());
                queued.pop_front();
            }
            openSockets.insert(socket.native_handle());
            connections.emplace_back([this, s = std::make_shared<tcp::socket>(std::move(socket)),
                                      script]() mutable { Serve(*s, script); });
        }
    }

    void Serve(tcp::socket &socket, const Script &script) {
        int handle = socket.native_handle();
        try {
            if (tls) {
                asio::ssl::stream<tcp::socket &> stream(socket, *tls);
                stream.handshake(asio::ssl::stream_base::server);
                const char *name =
                    SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    serverNames.push_back(name ? name : "");
                    resumed.push_back(SSL_session_reused(stream.native_handle()) == 1);
                }
                Run(stream, script);
            } else {
                Run(socket, script);
            }
        } catch (const std::exception &) {
            // The client went away or refused the handshake: the script ends.
        }
        std::lock_guard<std::mutex> lock(mutex);
        openSockets.erase(handle);
        boost::system::error_code ignored;
        socket.close(ignored);
        ++finished;
        changed.notify_all();
    }

    template <class Stream> void Run(Stream &stream, const Script &script) {
        std::string pending;  // bytes read past the last request
        for (const Action &action : script) {
            switch (action.kind) {
                case Action::Kind::ReadRequest:
                case Action::Kind::DiscardRequest:
                    ReadOneRequest(stream, pending, action.kind == Action::Kind::ReadRequest);
                    break;
                case Action::Kind::ReadHead:
                    ReadOneHead(stream, pending);
                    break;
                case Action::Kind::Send:
                    asio::write(stream, asio::buffer(action.bytes));
                    break;
                case Action::Kind::Pause:
                    std::this_thread::sleep_for(action.pause);
                    break;
                case Action::Kind::Close:
                    return;
                case Action::Kind::WaitForPeerClose: {
                    char byte[4096];
                    boost::system::error_code error;
                    while (!error) stream.read_some(asio::buffer(byte), error);
                    if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
                        std::lock_guard<std::mutex> lock(mutex);
                        ++peerClosed;
                    }
                    return;
                }
            }
        }
    }

    // Takes the next head out of pending, reading until it is complete.
    template <class Stream> std::string TakeHead(Stream &stream, std::string &pending) {
        char buffer[64 * 1024];
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            pending.append(buffer, stream.read_some(asio::buffer(buffer)));
        }
        std::string head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        return head;
    }

    template <class Stream> void ReadOneHead(Stream &stream, std::string &pending) {
        std::string head = TakeHead(stream, pending);
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(std::move(head));
    }

    template <class Stream> void ReadOneRequest(Stream &stream, std::string &pending, bool record) {
        char buffer[64 * 1024];
        std::string request = TakeHead(stream, pending);
        std::uint64_t remaining = ContentLength(request);
        std::uint64_t total = remaining;
        while (remaining > 0) {
            if (pending.empty()) pending.append(buffer, stream.read_some(asio::buffer(buffer)));
            std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining, pending.size()));
            if (record) request.append(pending, 0, take);
            pending.erase(0, take);
            remaining -= take;
        }
        std::lock_guard<std::mutex> lock(mutex);
        bodyBytes += total;
        if (record) requests.push_back(std::move(request));
    }
};

ScriptedServer::ScriptedServer() : ScriptedServer(TlsFiles{}) {}

ScriptedServer::ScriptedServer(Script first) : ScriptedServer(TlsFiles{}) {
    Push(std::move(first));
}

ScriptedServer::ScriptedServer(const TlsFiles &tls) : impl_(new Impl) {
    if (!tls.certificateChain.empty()) {
        impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        impl_->tls->use_certificate_chain_file(tls.certificateChain);
        impl_->tls->use_private_key_file(tls.privateKey, asio::ssl::context::pem);
    }
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    impl_->acceptThread = std::thread([this] { impl_->AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = true;
        // Wakes the blocked accept and every blocked read without touching
        // the asio objects other threads are using.
        ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
        for (int handle : impl_->openSockets) ::shutdown(handle, SHUT_RDWR);
    }
    impl_->acceptThread.join();
    for (std::thread &connection : impl_->connections) connection.join();
}

std::string ScriptedServer::Origin(const std::string &host) const {
    return std::string(impl_->tls ? "https://" : "http://") + host + ":" + std::to_string(port_);
}

void ScriptedServer::Push(Script script) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->queued.push_back(std::move(script));
}

void ScriptedServer::SetFallback(Script script) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->fallback = std::move(script);
}

std::vector<std::string> ScriptedServer::Requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

std::vector<std::string> ScriptedServer::ServerNames() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->serverNames;
}

std::vector<bool> ScriptedServer::ResumedHandshakes() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->resumed;
}

std::uint64_t ScriptedServer::BodyBytesReceived() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->bodyBytes;
}

int ScriptedServer::AcceptedConnections() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->accepted;
}

int ScriptedServer::FinishedConnections() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->finished;
}

void ScriptedServer::WaitForFinishedConnections(int count) const {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->changed.wait(lock, [&] { return impl_->finished >= count; });
}

int ScriptedServer::PeerClosedConnections() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->peerClosed;
}

}  // namespace testsupport
