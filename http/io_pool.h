#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/thread/thread.hpp>

// The process-wide networking context: one I/O service whose dispatch loop
// runs on a fixed group of threads. Made on first use and never stopped, so
// a handler still pending at any time has a thread to run on.
class IoPool {
public:
    // Safe against two first uses at once.
    static IoPool &Instance();

    boost::asio::io_context &service() { return service_; }

    IoPool(const IoPool &) = delete;
    IoPool &operator=(const IoPool &) = delete;

private:
    IoPool();
    void RunLoop();

    boost::asio::io_context service_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::thread_group threads_;
};
