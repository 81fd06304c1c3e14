#include "download/one_block_loop.h"

#include <algorithm>

namespace downloadtest {

namespace {

constexpr std::size_t kBlock = 1024;
constexpr std::size_t kProgressEvery = 10;
constexpr int kRunning = 6;
constexpr int kComplete = 0;
constexpr int kFailed = 5;

}  // namespace

OneBlockSeen OneBlockLoop(const std::string &body, std::size_t total, int refuseAt, int user1,
                          int user2) {
    OneBlockSeen seen;
    const int totalKiB = static_cast<int>(total / kBlock);
    // True when the host refuses this call.
    auto call = [&](std::size_t done, int state) {
        HostEvent event;
        event.kind = HostEvent::Kind::Download;
        event.user1 = user1;
        event.user2 = user2;
        event.done = static_cast<int>(done);
        event.size = totalKiB;
        event.code = state;
        seen.events.push_back(event);
        return static_cast<int>(seen.events.size()) - 1 == refuseAt;
    };
    call(0, kRunning);
    seen.code = kFailed;
    if (total == 0) return seen;
    std::size_t received = 0;
    for (std::size_t i = 0; received < total; ++i) {
        std::size_t got = std::min({kBlock, total - received, body.size() - received});
        if (got == 0) return seen;  // the server closed
        seen.file += body.substr(received, got);
        received += got;
        if (i % kProgressEvery == 0 && call(i, kRunning)) return seen;
    }
    call(static_cast<std::size_t>(totalKiB), kComplete);
    seen.code = 0;
    return seen;
}

}  // namespace downloadtest
