#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace download_test {

// One step of what the server does after it has read the request header.
struct Step {
    enum Kind { Send, Close, Hold };
    Kind kind;
    std::string bytes;  // for Send
};

inline Step Send(std::string bytes) { return Step{Step::Send, std::move(bytes)}; }
inline Step Close() { return Step{Step::Close, {}}; }
// Stays silent until the client closes (or the server is destroyed).
inline Step Hold() { return Step{Step::Hold, {}}; }

// A one-connection HTTP server on 127.0.0.1 and an ephemeral port: it reads
// one request header, records it, then plays its script. A script that ends
// without Close holds the connection open until the client closes it.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Step> script);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    int Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string Url(const std::string &path) const;
    // Waits for the script to end and returns the request header received.
    std::string Request();
    // Waits for the script to end; true when the client closed its end.
    bool ClientClosed();

private:
    void Run();
    bool WaitReadable(int fd);
    void Finish();

    std::vector<Step> script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::string request_;
    bool clientClosed_ = false;
    std::thread thread_;
};

}  // namespace download_test
