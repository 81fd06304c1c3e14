#include "storage/serial_queue.h"

#include <utility>

#include "storage/step_guard.h"

namespace {

// The drains under way on this thread, innermost first, each frame on the
// stack of its Drain call.
struct DrainFrame {
    const SerialQueue *queue;
    const DrainFrame *outer;
};
thread_local const DrainFrame *innermostDrain = nullptr;

class DrainingHere {
public:
    explicit DrainingHere(const SerialQueue *queue) : frame_{queue, innermostDrain} {
        innermostDrain = &frame_;
    }
    ~DrainingHere() { innermostDrain = frame_.outer; }
    DrainingHere(const DrainingHere &) = delete;
    DrainingHere &operator=(const DrainingHere &) = delete;

    static bool Already(const SerialQueue *queue) {
        for (const DrainFrame *frame = innermostDrain; frame; frame = frame->outer) {
            if (frame->queue == queue) return true;
        }
        return false;
    }

private:
    DrainFrame frame_;
};

}  // namespace

void SerialQueue::Post(std::function<void()> work) {
    std::lock_guard<std::mutex> hold(lock_);
    work_.push_back(Item{std::move(work), true, false});
}

void SerialQueue::PostParallel(std::function<void()> work) {
    std::lock_guard<std::mutex> hold(lock_);
    work_.push_back(Item{std::move(work), false, false});
}

std::list<SerialQueue::Item>::iterator SerialQueue::NextItem() {
    for (auto it = work_.begin(); it != work_.end(); ++it) {
        // Nothing after an in-order item starts before it has returned.
        if (it->inOrder) return it->running ? work_.end() : it;
        if (!it->running) return it;
    }
    return work_.end();
}

void SerialQueue::Drain() {
    if (DrainingHere::Already(this)) return;
    DrainingHere here(this);
    std::unique_lock<std::mutex> hold(lock_);
    for (auto next = NextItem(); next != work_.end(); next = NextItem()) {
        next->running = true;
        std::function<void()> work = std::move(next->work);
        hold.unlock();
        RunContained([&] {
            if (work) work();
        });
        // Destroy what the item captured before taking the lock again: its
        // bindings may release a flow, whose release must not wait on us.
        work = nullptr;
        hold.lock();
        work_.erase(next);
    }
}
