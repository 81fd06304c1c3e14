#include "http/io_pool.h"

#include <cstdlib>

#include <boost/thread/thread_time.hpp>

#include <openssl/ssl.h>

#include "http/constants.h"

namespace {

IoPool *g_pool = nullptr;

}  // namespace

IoPool &IoPool::Instance() {
    // Never deleted: handlers may still be pending when static objects go.
    static IoPool *const pool = [] {
        // OpenSSL registers its own clean-up at exit when first used; with it
        // registered first, the stop below runs before it.
        OPENSSL_init_ssl(0, nullptr);
        g_pool = new IoPool;
        std::atexit(StopForExit);
        return g_pool;
    }();
    return *pool;
}

IoPool::IoPool() : work_(boost::asio::make_work_guard(service_)) {
    for (int i = 0; i < http::kIoThreads; ++i) {
        threads_.push_back(std::make_unique<boost::thread>([this] { RunLoop(); }));
    }
}

void IoPool::RunLoop() {
    // A handler that throws must not end the thread: go back to dispatching.
    for (;;) {
        try {
            service_.run();
            break;
        } catch (...) {
        }
    }
}

IoPool::Busy IoPool::MarkBusy() {
    {
        std::lock_guard<std::mutex> hold(busyLock_);
        ++busy_;
    }
    // The pool is never destroyed, so the release can always reach it. When
    // the allocation fails, the release runs at once and the caller gets
    // the exception.
    return Busy(this, [](void *pool) {
        IoPool &self = *static_cast<IoPool *>(pool);
        std::lock_guard<std::mutex> hold(self.busyLock_);
        if (--self.busy_ == 0) self.idle_.notify_all();
    });
}

bool IoPool::WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(busyLock_);
    return idle_.wait_for(hold, limit, [this] { return busy_ == 0; });
}

void IoPool::StopForExit() {
    IoPool &pool = *g_pool;
    pool.work_.reset();
    pool.service_.stop();
    // A pool thread running exit() itself cannot leave its loop; a handler
    // stuck in a host callback must not hang the exit for ever. On Windows
    // the other threads are gone already when a library's exit handlers run
    // (ExitProcess ends them first): their joins return at once.
    const boost::system_time deadline =
        boost::get_system_time() + boost::posix_time::milliseconds(http::kExitWaitLimit.count());
    for (auto &thread : pool.threads_) {
        if (thread->get_id() == boost::this_thread::get_id()) continue;
        if (!thread->timed_join(deadline)) return;
    }
}
