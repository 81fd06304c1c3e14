#pragma once

// A loopback server that misbehaves on purpose: it accepts connections on
// 127.0.0.1 (an ephemeral port), reads the request head and then runs a
// behaviour that may send without end. Endless senders are bounded twice:
// by a byte budget, and by the memory of this very process, so a client that
// keeps what it is sent fails the test instead of filling the machine.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace hostile {

// Resident and peak resident memory of this process, in bytes.
std::uint64_t ResidentBytes();
std::uint64_t PeakResidentBytes();
// Starts a new peak measurement (Linux: clear_refs 5).
void ResetPeak();

class Connection {
public:
    Connection(int fd, const std::atomic<bool> &stopping, std::uint64_t memoryCeiling,
               std::atomic<std::uint64_t> &sent, std::atomic<bool> &memoryExceeded);
    // Reads up to the end of the request head (or what the client sends
    // before it waits); false when the client went away first.
    bool ReadHead();
    // What the last ReadHead read: the head, and maybe the start of a body.
    const std::string &head() const { return head_; }
    // Sends all bytes; false once the client is gone or a bound is reached.
    bool Send(const std::string &bytes);
    // Silence until the client closes or the server stops.
    void Stall();

private:
    int fd_;
    const std::atomic<bool> &stopping_;
    std::uint64_t memoryCeiling_;
    std::atomic<std::uint64_t> &sent_;
    std::atomic<bool> &memoryExceeded_;
    std::string head_;
};

class HostileServer {
public:
    using Behaviour = std::function<void(Connection &)>;
    // memoryAllowance: how far this process may grow past its size at
    // construction before senders stop (and MemoryExceeded() turns true).
    explicit HostileServer(Behaviour behaviour, std::uint64_t memoryAllowance = 512ull << 20);
    ~HostileServer();
    HostileServer(const HostileServer &) = delete;
    HostileServer &operator=(const HostileServer &) = delete;

    int port() const { return port_; }
    std::string Origin(const char *scheme = "http") const;
    std::uint64_t BytesSent() const { return sent_; }
    bool MemoryExceeded() const { return memoryExceeded_; }

private:
    void Run();

    Behaviour behaviour_;
    int listener_ = -1;
    int port_ = 0;
    std::uint64_t memoryCeiling_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<bool> memoryExceeded_{false};
    std::thread thread_;
};

// Sends head, then pieces from next() until it returns false or a bound is
// reached (budget bytes in all).
void SendEndless(Connection &connection, const std::string &head,
                 const std::function<std::string()> &next, std::uint64_t budget);

}  // namespace hostile
