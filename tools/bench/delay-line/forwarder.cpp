#include "forwarder.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace delay_line {
namespace {

std::int64_t NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Left uninitialised: the ring's memory is touched only as far as it fills.
struct Packet {
    std::int64_t due;  // CLOCK_MONOTONIC, ns
    std::size_t length;
    char bytes[kPacketBytes];
};

// A fixed ring of packets, oldest first.
class Queue {
public:
    Queue() : slots_(new Packet[kQueuedPackets]) {}
    bool Full() const { return count_ == kQueuedPackets; }
    bool Empty() const { return count_ == 0; }
    Packet &Back() { return slots_[(head_ + count_) % kQueuedPackets]; }
    void Push() { ++count_; }
    Packet &Front() { return slots_[head_]; }
    void Pop() {
        head_ = (head_ + 1) % kQueuedPackets;
        --count_;
    }

private:
    std::unique_ptr<Packet[]> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

}  // namespace

void Forward(int in, int out, std::chrono::nanoseconds delay, const std::atomic<bool> &stop,
             Counts &counts) {
    // Wake-ups as close to each packet's time as the kernel allows.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    const std::int64_t delay_ns = delay.count();
    constexpr std::int64_t kStopCheckNs = 100000000;
    Queue queue;
    char scratch[kPacketBytes];
    while (!stop.load(std::memory_order_relaxed)) {
        std::int64_t now = NowNs();
        while (!queue.Empty() && queue.Front().due <= now) {
            Packet &packet = queue.Front();
            if (::write(out, packet.bytes, packet.length) == static_cast<ssize_t>(packet.length)) {
                counts.packets.fetch_add(1, std::memory_order_relaxed);
                counts.bytes.fetch_add(packet.length, std::memory_order_relaxed);
            } else {
                counts.dropped.fetch_add(1, std::memory_order_relaxed);
            }
            queue.Pop();
        }
        std::int64_t wait = queue.Empty() ? kStopCheckNs : queue.Front().due - now;
        if (wait > kStopCheckNs) wait = kStopCheckNs;
        pollfd readable{in, POLLIN, 0};
        timespec timeout{static_cast<time_t>(wait / 1000000000),
                         static_cast<long>(wait % 1000000000)};
        if (::ppoll(&readable, 1, &timeout, nullptr) <= 0) continue;
        // Everything that is there now, each stamped with the time it was read.
        for (;;) {
            char *target = queue.Full() ? scratch : queue.Back().bytes;
            ssize_t length = ::read(in, target, kPacketBytes);
            if (length <= 0) break;
            if (queue.Full()) {
                counts.dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            Packet &packet = queue.Back();
            packet.length = static_cast<std::size_t>(length);
            packet.due = NowNs() + delay_ns;
            queue.Push();
        }
    }
}

}  // namespace delay_line
