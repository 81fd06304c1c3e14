// delay-line --rtt-ms MS --near NAME --far-netns PATH --far NAME
//
// Joins two network namespaces with two TUN devices, NAME in the namespace
// it runs in and the far NAME in the namespace of PATH (e.g.
// /proc/PID/ns/net), and copies every IP packet read from one device to the
// other half the round trip time after reading it, in order, with no cap on
// the rate and no loss short of its own large queue filling. The devices
// offload segmentation, so a TCP sender's burst comes as a few segments of
// up to 64 KiB, not thousands of 1500-byte packets the reader would have to
// keep up with. Both kernels' TCP then see the round trip in every segment and
// acknowledgement: handshakes, slow start and windows, as over a real
// network (a proxy that delays a byte stream it has already accepted hides
// all of that). The caller gives the devices their addresses and brings them
// up once "delay-line ready" is printed; SIGTERM or SIGINT ends it, with
// the packet counts on standard error. SIGUSR1 prints the counts so far on
// standard output, as one line:
//   delay-line counts: OUT_PACKETS OUT_BYTES OUT_DROPPED IN_PACKETS IN_BYTES IN_DROPPED
// (out: near -> far, in: far -> near).
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "forwarder.h"
#include "tun.h"

namespace {

struct Arguments {
    long rtt_ms = -1;
    std::string near, far_netns, far;
};

bool Parse(int argc, char **argv, Arguments *arguments) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--rtt-ms") {
            char *end = nullptr;
            arguments->rtt_ms = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0') return false;
        } else if (name == "--near") {
            arguments->near = value;
        } else if (name == "--far-netns") {
            arguments->far_netns = value;
        } else if (name == "--far") {
            arguments->far = value;
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && arguments->rtt_ms >= 0 && !arguments->near.empty() &&
           !arguments->far_netns.empty() && !arguments->far.empty();
}

unsigned long long Load(const std::atomic<std::uint64_t> &count) {
    return static_cast<unsigned long long>(count.load(std::memory_order_relaxed));
}

void Report(const char *direction, const delay_line::Counts &counts) {
    std::fprintf(stderr, "delay-line %s: %llu packets, %llu bytes, %llu dropped\n", direction,
                 Load(counts.packets), Load(counts.bytes), Load(counts.dropped));
}

void PrintCounts(const delay_line::Counts &outward, const delay_line::Counts &inward) {
    std::printf("delay-line counts: %llu %llu %llu %llu %llu %llu\n", Load(outward.packets),
                Load(outward.bytes), Load(outward.dropped), Load(inward.packets),
                Load(inward.bytes), Load(inward.dropped));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    Arguments arguments;
    if (!Parse(argc, argv, &arguments)) {
        std::fprintf(stderr,
                     "usage: delay-line --rtt-ms MS --near NAME --far-netns PATH --far NAME\n");
        return 2;
    }
    // Only sigwait below sees these; the forwarding threads inherit the mask.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);

    int near = -1, far = -1;
    try {
        near = delay_line::OpenTun(arguments.near);
        far = delay_line::OpenTunIn(arguments.far_netns, arguments.far);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "delay-line: %s\n", error.what());
        return 1;
    }
    // Each way takes half the round trip.
    const std::chrono::nanoseconds half = std::chrono::microseconds(arguments.rtt_ms * 500);
    std::atomic<bool> stop{false};
    delay_line::Counts outward, inward;
    std::thread there([&] { delay_line::Forward(near, far, half, stop, outward); });
    std::thread back([&] { delay_line::Forward(far, near, half, stop, inward); });
    std::printf("delay-line ready\n");
    std::fflush(stdout);
    for (;;) {
        int signal_number = 0;
        if (sigwait(&stopping, &signal_number) != 0 || signal_number != SIGUSR1) break;
        PrintCounts(outward, inward);
    }
    stop = true;
    there.join();
    back.join();
    Report(("near -> far, " + std::to_string(arguments.rtt_ms / 2.0) + " ms").c_str(), outward);
    Report("far -> near", inward);
    return 0;
}
