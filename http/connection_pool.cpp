#include "http/connection_pool.h"

#include <cstdlib>

#include "http/constants.h"
#include "http/io_pool.h"

namespace {

std::shared_ptr<ConnectionPool> *g_shared = nullptr;

void CloseSharedForExit() { (*g_shared)->CloseAll(true); }

}  // namespace

std::shared_ptr<ConnectionPool> ConnectionPool::Shared() {
    // Never deleted, as the I/O pool it runs on.
    static std::shared_ptr<ConnectionPool> *const shared = [] {
        // The I/O pool first: its exit hook (and OpenSSL's before it) then
        // run after this one, so the TLS layers are freed while OpenSSL and
        // the I/O threads are still there.
        IoPool &io = IoPool::Instance();
        g_shared = new std::shared_ptr<ConnectionPool>(std::make_shared<ConnectionPool>(
            io.service(), Limits{http::kIdleConnectionsPerServer, http::kIdleConnectionsTotal,
                                 http::kIdleConnectionLimit}));
        std::atexit(CloseSharedForExit);
        return g_shared;
    }();
    return *shared;
}

ConnectionPool::ConnectionPool(boost::asio::io_context &service, Limits limits)
    : limits_(limits), timer_(service) {}

ConnectionPool::~ConnectionPool() { CloseAll(); }

std::unique_ptr<Connection> ConnectionPool::Take(const ConnectionKey &key) {
    for (;;) {
        std::unique_ptr<Connection> candidate;
        bool expired = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            auto found = idle_.find(key);
            if (found == idle_.end()) return nullptr;
            Kept &newest = found->second.back();
            // The timer may run late on a busy machine; the limit holds anyway.
            expired = Clock::now() - newest.since >= limits_.idle;
            candidate = std::move(newest.connection);
            found->second.pop_back();
            if (found->second.empty()) idle_.erase(found);
            --count_;
        }
        // The look at the socket needs no lock: the connection is ours now.
        if (!expired && candidate->StillIdle()) return candidate;
    }
}

void ConnectionPool::Give(std::unique_ptr<Connection> connection) {
    if (!connection) return;
    Closing closing;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (refusing_ || limits_.perServer == 0 || limits_.total == 0) {
            closing.push_back(std::move(connection));
        } else {
            auto found = idle_.find(connection->key());
            if (found != idle_.end() && found->second.size() >= limits_.perServer) {
                closing.push_back(std::move(found->second.front().connection));
                found->second.pop_front();
                --count_;
            } else if (count_ >= limits_.total) {
                RemoveOldest(closing);
            }
            const ConnectionKey &key = connection->key();
            idle_[key].push_back(Kept{std::move(connection), Clock::now()});
            ++count_;
            ArmTimer();
        }
    }
    // Closed here, outside the lock.
}

void ConnectionPool::CloseAll(bool refuseMore) {
    Closing closing;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (refuseMore) refusing_ = true;
        for (auto &entry : idle_) {
            for (Kept &kept : entry.second) closing.push_back(std::move(kept.connection));
        }
        idle_.clear();
        count_ = 0;
        timer_.cancel();
        timerWaiting_ = false;
    }
}

std::size_t ConnectionPool::IdleCount() const {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
}

void ConnectionPool::RemoveOldest(Closing &closing) {
    auto oldest = idle_.end();
    for (auto entry = idle_.begin(); entry != idle_.end(); ++entry) {
        if (oldest == idle_.end() || entry->second.front().since < oldest->second.front().since)
            oldest = entry;
    }
    if (oldest == idle_.end()) return;
    closing.push_back(std::move(oldest->second.front().connection));
    oldest->second.pop_front();
    if (oldest->second.empty()) idle_.erase(oldest);
    --count_;
}

void ConnectionPool::ArmTimer() {
    if (timerWaiting_ || idle_.empty()) return;
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto &entry : idle_) {
        if (entry.second.front().since < earliest) earliest = entry.second.front().since;
    }
    timerWaiting_ = true;
    timer_.expires_at(earliest + limits_.idle);
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code &error) {
        self->OnIdleTimer(error);
    });
}

void ConnectionPool::OnIdleTimer(const boost::system::error_code &error) {
    // A cancelled wait belongs to a CloseAll, which has already reset the timer.
    if (error == boost::asio::error::operation_aborted) return;
    Closing closing;
    {
        std::lock_guard<std::mutex> hold(lock_);
        timerWaiting_ = false;
        Clock::time_point now = Clock::now();
        for (auto entry = idle_.begin(); entry != idle_.end();) {
            std::deque<Kept> &kept = entry->second;
            while (!kept.empty() && now - kept.front().since >= limits_.idle) {
                closing.push_back(std::move(kept.front().connection));
                kept.pop_front();
                --count_;
            }
            entry = kept.empty() ? idle_.erase(entry) : std::next(entry);
        }
        ArmTimer();
    }
}
