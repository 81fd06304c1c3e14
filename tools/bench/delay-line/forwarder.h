// One direction of the delay line.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace delay_line {

// Written by the forwarding thread, read by others while it runs.
struct Counts {
    std::atomic<std::uint64_t> packets{0};  // forwarded
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> dropped{0};  // queue full, or the write failed
};

// Reads every IP packet from `in` and writes it to `out` `delay` after it was
// read, in the order read, until `stop` turns true. Holds up to
// kQueuedPackets packets; more are dropped, as a router's full queue does
// (the bound sits far above what TCP windows put in flight here). Keeps
// `counts` current.
void Forward(int in, int out, std::chrono::nanoseconds delay, const std::atomic<bool> &stop,
             Counts &counts);

constexpr std::size_t kQueuedPackets = 16384;
// Largest packet carried; the devices' MTU stays below it.
constexpr std::size_t kPacketBytes = 2048;

}  // namespace delay_line
