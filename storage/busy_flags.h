#pragma once

#include <atomic>

// One per kind of operation: set when it starts, cleared by its completion
// path or a reset. They outlive the login context.
struct BusyFlags {
    std::atomic<bool> list{false};
    std::atomic<bool> upload{false};
    std::atomic<bool> remove{false};
};

BusyFlags &Busy();
