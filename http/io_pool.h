#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread/thread.hpp>

// The process-wide networking context: one I/O service whose dispatch loop
// runs on a fixed group of threads. Made on first use and kept for the whole
// life of the process, so a pending handler always has a thread to run on.
class IoPool {
public:
    // Safe against two first uses at once.
    static IoPool &Instance();

    boost::asio::io_context &service() { return service_; }

    // Held by each exchange from its start until its completion handler is
    // gone: a request started from inside a completion is marked before the
    // one that started it is released, so a chain of requests keeps the
    // pool busy throughout.
    using Busy = std::shared_ptr<void>;
    Busy MarkBusy();
    // Blocks until no exchange is marked busy, or until `limit` has passed;
    // true when the pool became idle. Tests use it to know that no callback
    // is still to come.
    bool WaitIdle(std::chrono::milliseconds limit);

    IoPool(const IoPool &) = delete;
    IoPool &operator=(const IoPool &) = delete;

private:
    IoPool();
    void RunLoop();
    // Runs while the process exits: the threads must be off the library's
    // statics and OpenSSL's state before those are torn down.
    static void StopForExit();

    boost::asio::io_context service_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::unique_ptr<boost::thread>> threads_;

    std::mutex busyLock_;
    std::condition_variable idle_;
    int busy_ = 0;  // exchanges marked busy
};
