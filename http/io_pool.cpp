#include "http/io_pool.h"

#include "http/constants.h"

IoPool &IoPool::Instance() {
    // Left alive at exit on purpose: its threads outlive static destruction.
    static IoPool *const pool = new IoPool;
    return *pool;
}

IoPool::IoPool() : work_(boost::asio::make_work_guard(service_)) {
    for (int i = 0; i < http::kIoThreads; ++i) threads_.create_thread([this] { RunLoop(); });
}

void IoPool::RunLoop() {
    // A handler that throws must not end the thread: go back to dispatching.
    for (;;) {
        try {
            service_.run();
            return;
        } catch (...) {
        }
    }
}
