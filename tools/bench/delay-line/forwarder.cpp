#include "forwarder.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <memory>

namespace delay_line {
namespace {

std::int64_t NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Each packet starts on a cache line of its own.
constexpr std::size_t kAlignBytes = 64;
static_assert(kPacketBytes % kAlignBytes == 0, "a packet's room keeps the alignment");

struct Packet {
    std::int64_t due;  // CLOCK_MONOTONIC, ns
    std::size_t offset;  // in the byte ring
    std::size_t length;
};

// Packets oldest first, their bytes in one ring where each takes only its own
// length: offloaded segments reach 64 KiB, acknowledgements a few dozen bytes.
// Left uninitialised: the ring's memory is touched only as far as it fills.
class Queue {
public:
    Queue() : bytes_(new char[kQueuedBytes]), packets_(new Packet[kQueuedPackets]) {}

    bool Empty() const { return count_ == 0; }
    const Packet &Front() const { return packets_[head_]; }
    const char *BytesOf(const Packet &packet) const { return bytes_.get() + packet.offset; }
    void Pop() {
        head_ = (head_ + 1) % kQueuedPackets;
        --count_;
    }

    // Room for the largest packet after the newest one, or null when full.
    char *Space() {
        if (count_ == kQueuedPackets) return nullptr;
        if (count_ == 0) {
            write_ = 0;
            return bytes_.get();
        }
        const std::size_t read = Front().offset;
        if (write_ > read) {
            // In use: [read, write_).
            if (kQueuedBytes - write_ >= kPacketBytes) return bytes_.get() + write_;
            if (read < kPacketBytes) return nullptr;
            write_ = 0;
            return bytes_.get();
        }
        // In use: [read, end) and [0, write_); full when they meet.
        return read - write_ >= kPacketBytes ? bytes_.get() + write_ : nullptr;
    }

    // Takes the packet just read into Space().
    void Push(std::size_t length, std::int64_t due) {
        packets_[(head_ + count_) % kQueuedPackets] = Packet{due, write_, length};
        ++count_;
        write_ += (length + kAlignBytes - 1) / kAlignBytes * kAlignBytes;
    }

private:
    std::unique_ptr<char[]> bytes_;
    std::unique_ptr<Packet[]> packets_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t write_ = 0;  // where the next packet goes
};

}  // namespace

void Forward(int in, int out, std::chrono::nanoseconds delay, const std::atomic<bool> &stop,
             Counts &counts) {
    // Wake-ups as close to each packet's time as the kernel allows.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    const std::int64_t delay_ns = delay.count();
    constexpr std::int64_t kStopCheckNs = 100000000;
    constexpr int kReadBatch = 64;
    Queue queue;
    std::unique_ptr<char[]> scratch(new char[kPacketBytes]);
    while (!stop.load(std::memory_order_relaxed)) {
        std::int64_t now = NowNs();
        while (!queue.Empty() && queue.Front().due <= now) {
            const Packet &packet = queue.Front();
            if (::write(out, queue.BytesOf(packet), packet.length) ==
                static_cast<ssize_t>(packet.length)) {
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
        // What is there now, each stamped with the time it was read; a bounded
        // batch, so that packets falling due meanwhile leave on time.
        for (int batch = 0; batch < kReadBatch; ++batch) {
            char *space = queue.Space();
            ssize_t length = ::read(in, space != nullptr ? space : scratch.get(), kPacketBytes);
            if (length <= 0) break;
            if (space == nullptr) {
                counts.dropped.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            queue.Push(static_cast<std::size_t>(length), NowNs() + delay_ns);
        }
    }
}

}  // namespace delay_line
