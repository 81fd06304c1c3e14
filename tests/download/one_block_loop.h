#pragma once

// The reference for what a download shows its host: a loop of receives of
// one 1 KiB block each, every block arriving full, with a progress call on
// every tenth. Downloads that receive larger blocks must match it call for
// call, byte for byte and in their result.

#include <cstddef>
#include <string>
#include <vector>

#include "support/host_log.h"

namespace downloadtest {

using testsupport::HostEvent;

struct OneBlockSeen {
    std::vector<HostEvent> events;  // the start call included
    std::string file;               // the local file afterwards
    int code = 0;                   // the download's result
};

// The head gives `total`; `body` is what the server sends before it closes
// (shorter than total when it closes early); the host refuses at call
// `refuseAt` (from 0, the start call included; -1 never).
OneBlockSeen OneBlockLoop(const std::string &body, std::size_t total, int refuseAt, int user1,
                          int user2);

}  // namespace downloadtest
