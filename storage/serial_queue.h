#pragma once

#include <deque>
#include <functional>
#include <mutex>

// Work that must run in order, one item at a time, and never under the lock
// of the step that produced it: request starts (a client may answer on the
// calling thread) and host callbacks (a host may call back into the library).
// Whichever thread drains first runs every item posted until the queue is
// empty; other threads only post.
class SerialQueue {
public:
    void Post(std::function<void()> work);
    // Runs the posted work on the calling thread, unless another thread
    // already does. An item that throws is dropped; the rest still run.
    void Drain();

private:
    std::mutex lock_;
    std::deque<std::function<void()>> work_;
    bool draining_ = false;
};
