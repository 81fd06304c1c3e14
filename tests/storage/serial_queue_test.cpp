// The queue that runs a flow's host callbacks in order, one at a time, and
// its request starts after the callbacks posted before them, all outside
// the lock of the step that produced them.
#include "storage/serial_queue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A hang guard, not a speed check.
constexpr auto kBound = 60s;

// One posted item: it records its name, posts the items named in `posts`
// (from inside the drain), then throws when told to. A parallel item is
// posted as a request start.
struct Item {
    std::string name;
    std::vector<std::string> posts;
    bool throws = false;
    bool parallel = false;
};

struct Case {
    const char *what;
    std::vector<Item> items;  // posted before the drain
    std::vector<std::string> ran;
};

TEST(SerialQueue, RunsItemsInOrderWithLaterPostsAfterTheCurrentItem) {
    const Case cases[] = {
        {"posting order", {{"a", {}, false}, {"b", {}, false}, {"c", {}, false}}, {"a", "b", "c"}},
        {"posted from inside a drain runs after the items already queued",
         {{"a", {"x", "y"}, false}, {"b", {}, false}},
         {"a", "b", "x", "y"}},
        {"a throwing item is dropped and the rest run",
         {{"a", {}, true}, {"b", {}, false}, {"c", {}, true}, {"d", {}, false}},
         {"a", "b", "c", "d"}},
        {"what a throwing item posted before it threw still runs",
         {{"a", {"x"}, true}, {"b", {}, false}},
         {"a", "b", "x"}},
        {"nothing posted", {}, {}},
        {"request starts among callbacks keep posting order on one thread",
         {{"p1", {}, false, true}, {"a", {}, false}, {"p2", {}, false, true}, {"b", {}, false}},
         {"p1", "a", "p2", "b"}},
        {"a throwing request start is dropped and the rest run",
         {{"p1", {"x"}, true, true}, {"a", {}, false}, {"p2", {}, true, true}},
         {"p1", "a", "p2", "x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SerialQueue queue;
        std::vector<std::string> ran;
        for (const Item &item : c.items) {
            auto work = [&queue, &ran, item] {
                ran.push_back(item.name);
                for (const std::string &name : item.posts) {
                    queue.Post([&ran, name] { ran.push_back(name); });
                }
                // A drain from inside an item runs nothing itself.
                queue.Drain();
                if (item.throws) throw std::runtime_error("item failed");
            };
            if (item.parallel) {
                queue.PostParallel(work);
            } else {
                queue.Post(work);
            }
        }
        EXPECT_TRUE(ran.empty()) << "posting runs nothing";
        queue.Drain();
        EXPECT_EQ(ran, c.ran);
        queue.Drain();
        EXPECT_EQ(ran, c.ran) << "a drained queue runs nothing again";
    }
}

// Names of the items that ran and the threads they ran on, from any thread.
class RunLog {
public:
    void Add(const std::string &name) {
        std::lock_guard<std::mutex> hold(lock_);
        names_.push_back(name);
        threads_.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> Names() const {
        std::lock_guard<std::mutex> hold(lock_);
        return names_;
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard<std::mutex> hold(lock_);
        return threads_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> names_;
    std::vector<std::thread::id> threads_;
};

// While one thread drains, a Drain on another thread returns at once, and
// its item runs on the draining thread after the item under way.
TEST(SerialQueue, ConcurrentDrainReturnsAtOnceAndLeavesTheWorkToTheDrainer) {
    SerialQueue queue;
    RunLog ran;
    std::promise<void> firstStarted;
    std::promise<void> releaseFirst;
    std::shared_future<void> released = releaseFirst.get_future().share();

    queue.Post([&] {
        ran.Add("first");
        firstStarted.set_value();
        released.wait();
    });
    auto drainer = std::async(std::launch::async, [&] {
        queue.Drain();
        return std::this_thread::get_id();
    });
    ASSERT_EQ(firstStarted.get_future().wait_for(kBound), std::future_status::ready);

    queue.Post([&] { ran.Add("second"); });
    auto concurrent = std::async(std::launch::async, [&] { queue.Drain(); });
    EXPECT_EQ(concurrent.wait_for(kBound), std::future_status::ready) << "the second drain waited";
    EXPECT_EQ(ran.Names(), std::vector<std::string>{"first"}) << "the second drain ran an item";
    releaseFirst.set_value();
    ASSERT_EQ(drainer.wait_for(kBound), std::future_status::ready);
    std::thread::id drainingThread = drainer.get();
    EXPECT_EQ(ran.Names(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(ran.Threads(), (std::vector<std::thread::id>{drainingThread, drainingThread}));
}

// One item of a case, posted as a host callback or as a request start.
struct Posted {
    std::string name;
    bool parallel = false;
};

struct HeldCase {
    const char *what;
    std::vector<Posted> items;  // the first is held on the thread that drains first
    // What a drain on a second thread runs meanwhile, in order.
    std::vector<std::string> whileHeld;
    // Every item, in the order they started.
    std::vector<std::string> all;
};

// While the first item is held on one thread, a drain on another runs what
// may run beside it: request starts beside each other and beside the
// callbacks posted after them; a callback only once every item before it
// has started, a request start only once every callback before it has
// returned.
TEST(SerialQueue, SecondDrainRunsWhatMayRunBesideTheHeldItem) {
    const HeldCase cases[] = {
        {"request starts run at once",
         {{"p1", true}, {"p2", true}, {"p3", true}},
         {"p2", "p3"},
         {"p1", "p2", "p3"}},
        {"a callback runs beside the request start before it, and the request start after "
         "the callback once it has returned",
         {{"p1", true}, {"h1", false}, {"p2", true}},
         {"h1", "p2"},
         {"p1", "h1", "p2"}},
        {"callbacks after a request start keep their order",
         {{"p1", true}, {"h1", false}, {"h2", false}, {"p2", true}, {"h3", false}},
         {"h1", "h2", "p2", "h3"},
         {"p1", "h1", "h2", "p2", "h3"}},
        {"request starts wait for the callback before them",
         {{"h1", false}, {"p1", true}, {"p2", true}},
         {},
         {"h1", "p1", "p2"}},
        {"a callback waits for the callbacks before it even when a request start lies between",
         {{"h1", false}, {"p1", true}, {"h2", false}},
         {},
         {"h1", "p1", "h2"}},
    };
    for (const HeldCase &c : cases) {
        SCOPED_TRACE(c.what);
        SerialQueue queue;
        RunLog ran;
        std::promise<void> heldStarted;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            const Posted &item = c.items[i];
            std::function<void()> work = [&ran, name = item.name] { ran.Add(name); };
            if (i == 0) {
                work = [&ran, &heldStarted, released, name = item.name] {
                    ran.Add(name);
                    heldStarted.set_value();
                    released.wait();
                };
            }
            if (item.parallel) {
                queue.PostParallel(work);
            } else {
                queue.Post(work);
            }
        }
        auto first = std::async(std::launch::async, [&] {
            queue.Drain();
            return std::this_thread::get_id();
        });
        ASSERT_EQ(heldStarted.get_future().wait_for(kBound), std::future_status::ready);
        auto second = std::async(std::launch::async, [&] {
            queue.Drain();
            return std::this_thread::get_id();
        });
        ASSERT_EQ(second.wait_for(kBound), std::future_status::ready)
            << "the second drain waited for the held item";
        std::thread::id secondThread = second.get();
        std::vector<std::string> expected{c.items.front().name};
        expected.insert(expected.end(), c.whileHeld.begin(), c.whileHeld.end());
        EXPECT_EQ(ran.Names(), expected);
        release.set_value();
        ASSERT_EQ(first.wait_for(kBound), std::future_status::ready);
        std::thread::id firstThread = first.get();
        EXPECT_EQ(ran.Names(), c.all);
        // The items the second drain left wait for the first thread.
        std::vector<std::thread::id> threads = ran.Threads();
        for (std::size_t i = 0; i < threads.size(); ++i) {
            EXPECT_EQ(threads[i], i >= 1 && i <= c.whileHeld.size() ? secondThread : firstThread)
                << "item " << i;
        }
    }
}

// Several threads post callbacks and request starts and drain at once, as
// the I/O threads do. The callbacks run in posting order and never two at a
// time, no request start begins before every callback posted ahead of it
// has returned, and once every drain has returned nothing is left behind.
TEST(SerialQueue, ConcurrentDrainsKeepCallbacksInOrderAndRequestsBehindThem) {
    constexpr int kThreads = 4;
    constexpr int kItemsPerThread = 3000;
    SerialQueue queue;
    // Posting and numbering as one step, so the numbers follow the queue.
    std::mutex posting;
    int callbacksPosted = 0;
    std::atomic<int> callbacksRunning{0};
    // Callbacks return in posting order, so a count says which have.
    std::atomic<int> callbacksReturned{0};
    std::atomic<int> ran{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> startedEarly{0};

    auto postOne = [&](bool parallel) {
        std::lock_guard<std::mutex> hold(posting);
        if (parallel) {
            int callbacksBefore = callbacksPosted;
            queue.PostParallel([&, callbacksBefore] {
                if (callbacksReturned.load() < callbacksBefore) ++startedEarly;
                ++ran;
            });
        } else {
            int ordinal = callbacksPosted++;
            queue.Post([&, ordinal] {
                if (callbacksRunning.fetch_add(1) != 0) ++overlaps;
                if (callbacksReturned.load() != ordinal) ++outOfOrder;
                callbacksRunning.fetch_sub(1);
                callbacksReturned.fetch_add(1);
                ++ran;
            });
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A fixed mix per thread: runs of request starts between callbacks.
            unsigned state = 2463534242u + static_cast<unsigned>(t);
            for (int i = 0; i < kItemsPerThread; ++i) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                postOne(state % 3 != 0);
                if (state % 4 != 0) queue.Drain();
            }
            queue.Drain();
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(ran.load(), kThreads * kItemsPerThread) << "items were left in the queue";
    EXPECT_EQ(overlaps.load(), 0) << "two callbacks ran at once";
    EXPECT_EQ(outOfOrder.load(), 0) << "a callback ran before one posted ahead of it returned";
    EXPECT_EQ(startedEarly.load(), 0)
        << "a request start began before a callback posted ahead of it returned";
}

// What an item captured goes before the queue's lock is taken again: its
// destructor may post (a flow it releases may), which needs that lock.
TEST(SerialQueue, CapturedStateIsDestroyedOutsideTheLock) {
    struct PostsWhenDestroyed {
        SerialQueue *queue = nullptr;
        RunLog *ran = nullptr;
        ~PostsWhenDestroyed() {
            SerialQueue *target = queue;
            RunLog *log = ran;
            // From another thread, so a lock still held fails the test
            // instead of hanging it.
            auto posted = std::async(std::launch::async, [target, log] {
                target->Post([log] { log->Add("posted by a destructor"); });
            });
            EXPECT_EQ(posted.wait_for(kBound), std::future_status::ready)
                << "the queue's lock was held while captured state was destroyed";
        }
    };
    SerialQueue queue;
    RunLog ran;
    auto state = std::make_shared<PostsWhenDestroyed>();
    state->queue = &queue;
    state->ran = &ran;
    // The item's captured copy becomes the only owner.
    queue.Post([&ran, state] { ran.Add(state ? "item" : "no state"); });
    state.reset();
    queue.Drain();
    EXPECT_EQ(ran.Names(), (std::vector<std::string>{"item", "posted by a destructor"}));
}

}  // namespace
