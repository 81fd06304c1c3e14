#include "storage/serial_queue.h"

#include <utility>

#include "storage/step_guard.h"

void SerialQueue::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> hold(lock_);
    work_.push_back(std::move(work));
}

void SerialQueue::Drain() {
    std::unique_lock<std::mutex> hold(lock_);
    if (draining_) return;
    draining_ = true;
    while (!work_.empty()) {
        std::function<void()> next = std::move(work_.front());
        work_.pop_front();
        hold.unlock();
        RunContained([&] {
            if (next) next();
        });
        // Destroy what the item captured before taking the lock again: its
        // bindings may release a flow, whose release must not wait on us.
        next = nullptr;
        hold.lock();
    }
    draining_ = false;
}
