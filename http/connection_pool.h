#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "http/connection.h"

// The idle set: connections whose last response left them usable, kept by
// key for the next exchange with the same server. Bounded in count per key
// and in all (the oldest goes first), and each is closed once it has been
// idle for the idle limit. Safe to use from any thread.
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
public:
    struct Limits {
        std::size_t perServer;
        std::size_t total;
        std::chrono::milliseconds idle;
    };

    // The process-wide set on the I/O pool, with the library's limits. It
    // closes what it keeps when the process exits.
    static std::shared_ptr<ConnectionPool> Shared();

    // Make with std::make_shared: the idle timer holds the set while it waits.
    ConnectionPool(boost::asio::io_context &service, Limits limits);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool &) = delete;
    ConnectionPool &operator=(const ConnectionPool &) = delete;

    // The most recently kept connection for key that is still idle, or null.
    // Connections found closed by their peer on the way are dropped.
    std::unique_ptr<Connection> Take(const ConnectionKey &key);
    // Keeps a connection that stands at a response boundary. From here on
    // the set owns it; nothing else may use it.
    void Give(std::unique_ptr<Connection> connection);
    // Closes every kept connection; with refuseMore, later ones too.
    void CloseAll(bool refuseMore = false);
    std::size_t IdleCount() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Kept {
        std::unique_ptr<Connection> connection;
        Clock::time_point since;
    };
    using Closing = std::deque<std::unique_ptr<Connection>>;

    // These run with lock_ held; what they remove goes to `closing`, which
    // the caller destroys after unlocking.
    void RemoveOldest(Closing &closing);
    void ArmTimer();
    void OnIdleTimer(const boost::system::error_code &error);

    const Limits limits_;
    mutable std::mutex lock_;
    boost::asio::steady_timer timer_;  // used only with lock_ held
    bool timerWaiting_ = false;
    bool refusing_ = false;
    std::map<ConnectionKey, std::deque<Kept>> idle_;  // each deque oldest first
    std::size_t count_ = 0;
};
