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

// Reads every packet from `in` and writes it to `out` `delay` after it was
// read, in the order read, until `stop` turns true. Holds up to
// kQueuedPackets packets and kQueuedBytes bytes; more are dropped, as a
// router's full queue does (the bounds sit far above what TCP windows put in
// flight here). Keeps `counts` current.
void Forward(int in, int out, std::chrono::nanoseconds delay, const std::atomic<bool> &stop,
             Counts &counts);

// Largest packet read: an offloaded TCP segment (an IP packet of up to 64 KiB)
// behind the device's offload header, with room to spare.
constexpr std::size_t kPacketBytes = 65536 + 1024;
constexpr std::size_t kQueuedPackets = 1 << 18;
constexpr std::size_t kQueuedBytes = std::size_t{128} << 20;

}  // namespace delay_line
