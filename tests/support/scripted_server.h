#pragma once

// A loopback HTTP(S) server for transport and download tests: listens on
// 127.0.0.1 on an ephemeral port, runs one script of actions per accepted
// connection and records the exact bytes of every request it reads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_ca.h"

namespace testsupport {

struct Action {
    enum class Kind {
        ReadRequest,      // a head and its Content-Length body, recorded
        DiscardRequest,   // the same, only counted (for large bodies)
        ReadHead,         // a head alone, recorded; its body is left unread
        Send,             // bytes
        Pause,            // a wait
        Close,            // ends the connection now
        WaitForPeerClose  // reads and drops what comes until the client goes away
    };
    Kind kind;
    std::string bytes;
    std::chrono::milliseconds pause{0};
};
using Script = std::vector<Action>;

Action ReadRequest();
Action DiscardRequest();
Action ReadHead();
Action Send(std::string bytes);
Action Pause(std::chrono::milliseconds pause);
Action Close();
Action WaitForPeerClose();
// Reads the request, then answers with status, extra header lines and a body
// framed by Content-Length.
Script Answer(int status, const std::string &body, const std::string &headerLines = "");
// Reads one request, plays `steps`, and unless they close the connection,
// waits until the client closes it (as a server keeping connections alive).
Script AfterRequest(std::vector<Action> steps);
// bytes sent in pieces of `piece` bytes with `pause` after each.
void AppendTrickle(Script &script, const std::string &bytes, std::size_t piece,
                   std::chrono::milliseconds pause);

class ScriptedServer {
public:
    // Plain HTTP; with tls, every connection begins with a TLS handshake.
    ScriptedServer();
    explicit ScriptedServer(const TlsFiles &tls);
    // Plain HTTP, with `first` queued for the first connection.
    explicit ScriptedServer(Script first);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    std::uint16_t port() const { return port_; }
    // "http://" or "https://" + host + ":" + port.
    std::string Origin(const std::string &host = "127.0.0.1") const;

    // Scripts for the next connections, in order of acceptance; when none is
    // queued, the fallback script runs (by default: answer 200 with no body).
    void Push(Script script);
    void SetFallback(Script script);

    // Requests read so far, in the order they were completely read.
    std::vector<std::string> Requests() const;
    // The TLS server name each handshake carried ("" without one), in order.
    std::vector<std::string> ServerNames() const;
    // Whether each handshake resumed an earlier TLS session, in order.
    std::vector<bool> ResumedHandshakes() const;
    // Body bytes of all requests read or discarded.
    std::uint64_t BodyBytesReceived() const;
    // Connections accepted so far.
    int AcceptedConnections() const;
    // Connections that ran their script to its end (or to the peer's close).
    int FinishedConnections() const;
    // Blocks until at least `count` connections have finished.
    void WaitForFinishedConnections(int count) const;
    // Connections whose WaitForPeerClose ended because the client closed
    // its end (not by a reset or an error).
    int PeerClosedConnections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

}  // namespace testsupport
