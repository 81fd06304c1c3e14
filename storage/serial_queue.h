#pragma once

#include <functional>
#include <list>
#include <mutex>

// Work that must run in order and never under the lock of the step that
// produced it: host callbacks (a host may call back into the library) and
// request starts (a client may answer on the calling thread).
//
// An item posted with `Post` runs alone among such items, after every item
// posted before it (of either kind) has run or is running. An item posted
// with `PostParallel` (a request start, which reads and digests its body)
// runs once every `Post` item posted before it has run; it may run alongside
// other parallel items and alongside `Post` items posted after it. So host
// callbacks stay in order and never overlap, a request is never sent before
// a host callback posted ahead of it has returned, and the bodies of
// several requests are read at once on the threads that drain.
class SerialQueue {
public:
    void Post(std::function<void()> work);
    void PostParallel(std::function<void()> work);
    // Runs every item that may run now on the calling thread, until none
    // may; other threads draining at the same time take items too. Returns
    // at once when called from inside an item of this queue on this thread.
    // An item that throws is dropped; the rest still run.
    void Drain();

private:
    struct Item {
        std::function<void()> work;
        bool inOrder = true;
        bool running = false;
    };
    // The first item that may run now, or end().
    std::list<Item>::iterator NextItem();

    std::mutex lock_;
    // Posting order; an item leaves when it has run.
    std::list<Item> work_;
};
