#pragma once

// Waiting for the one completion of a request, with a generous upper bound
// on how long it may take (a hang, not a speed check), and the memory the
// process needed meanwhile.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <gtest/gtest.h>

#include "hostile/hostile_server.h"

namespace hostile {

// Longest a case may take: the 20-second silence limit of a step, several
// times over for slow sanitizer builds.
constexpr std::chrono::seconds kHangBound{120};
#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer maps shadow memory for all the memory a process touches,
// several times the process's own.
constexpr std::uint64_t kShadowFactor = 4;
#else
constexpr std::uint64_t kShadowFactor = 1;
#endif

// How much a case may grow the process's peak memory: a few copies of a
// body at the 16 MiB limit (and a sanitizer's overhead), far below what the
// endless servers offer.
constexpr std::uint64_t kMemoryBound = (384ull << 20) * kShadowFactor;
constexpr std::uint64_t kOffered = 2ull << 30;

// The completions of one request: a second one fails the test when it
// arrives.
class Completion {
public:
    void Done() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (++calls_ == 2) ADD_FAILURE() << "a second completion of one request";
        changed_.notify_all();
    }
    // True when the first completion came within the bound.
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, kHangBound, [this] { return calls_ > 0; });
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
};

// Peak memory growth over a block.
class PeakGrowth {
public:
    PeakGrowth() : base_(ResidentBytes()) { ResetPeak(); }
    std::uint64_t Bytes() const {
        std::uint64_t peak = PeakResidentBytes();
        return peak > base_ ? peak - base_ : 0;
    }

private:
    std::uint64_t base_;
};

}  // namespace hostile
