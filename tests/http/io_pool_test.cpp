#include "http/io_pool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "http/http.h"
#include "support/scratch_folder.h"
#include "support/scripted_server.h"
#include "support/test_fronts.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ScriptedServer;

// Longest wait for an idle pool: a hang guard, not a speed check.
constexpr std::chrono::milliseconds kIdleBound = 60s;

TEST(IoPoolIdle, BusyUntilTheLastMarkGoes) {
    IoPool &pool = IoPool::Instance();
    ASSERT_TRUE(pool.WaitIdle(0ms));
    IoPool::Busy first = pool.MarkBusy();
    IoPool::Busy second = pool.MarkBusy();
    IoPool::Busy copy = first;
    EXPECT_FALSE(pool.WaitIdle(0ms));
    first.reset();
    second.reset();
    EXPECT_FALSE(pool.WaitIdle(0ms)) << "a copy still holds the first mark";

    std::promise<void> waiting;
    auto idle = std::async(std::launch::async, [&] {
        waiting.set_value();
        return pool.WaitIdle(kIdleBound);
    });
    waiting.get_future().wait();
    copy.reset();
    EXPECT_TRUE(idle.get());
}

// A request that a completion starts keeps the pool busy: when it reports
// idle, every callback of the chain has run.
constexpr int kChain = 5;

struct Chain {
    std::string address;
    TestHttp front{"AKID", "SECRET"};
    std::atomic<int> done{0};
};

void NextLink(const std::shared_ptr<Chain> &chain) {
    chain->front.Get(chain->address,
                     [chain](const HeaderMap &, std::unique_ptr<char[]>, std::size_t) {
                         if (chain->done.fetch_add(1) + 1 < kChain) NextLink(chain);
                     });
}

TEST(IoPoolIdle, ChainOfRequestsKeepsThePoolBusyToItsEnd) {
    ScriptedServer server;
    server.SetFallback(testsupport::Answer(200, "ok"));
    auto chain = std::make_shared<Chain>();
    chain->address = "http://127.0.0.1:" + std::to_string(server.port()) + "/k";
    NextLink(chain);
    ASSERT_TRUE(IoPool::Instance().WaitIdle(kIdleBound));
    EXPECT_EQ(chain->done.load(), kChain);
    EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(kChain));
}

// A request refused before it reaches the network (its file is shorter than
// the range) still holds the pool until its report has been delivered.
TEST(IoPoolIdle, RequestFailedBeforeSendingIsBusyUntilItsReport) {
    testsupport::ScratchFolder scratch;
    auto reported = std::make_shared<std::atomic<int>>(0);
    TestHttp front("AKID", "SECRET");
    front.Put(
        "http://127.0.0.1:1/k", scratch.Write("file", "only ten b"), "",
        [reported](const HeaderMap &, std::unique_ptr<char[]>, std::size_t) {
            reported->fetch_add(1);
        },
        false, 5, 6);
    ASSERT_TRUE(IoPool::Instance().WaitIdle(kIdleBound));
    EXPECT_EQ(reported->load(), 1);
}

}  // namespace
