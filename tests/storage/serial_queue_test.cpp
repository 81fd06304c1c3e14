// The queue that runs a flow's request starts and host callbacks in order,
// one at a time and outside the lock of the step that produced them.
#include "storage/serial_queue.h"

#include <chrono>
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
// (from inside the drain), then throws when told to.
struct Item {
    std::string name;
    std::vector<std::string> posts;
    bool throws = false;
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SerialQueue queue;
        std::vector<std::string> ran;
        for (const Item &item : c.items) {
            queue.Post([&queue, &ran, item] {
                ran.push_back(item.name);
                for (const std::string &name : item.posts) {
                    queue.Post([&ran, name] { ran.push_back(name); });
                }
                if (item.throws) throw std::runtime_error("item failed");
            });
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
