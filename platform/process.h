#pragma once

#include <string>

namespace platform {

// Full path of the running executable (the host's, not the library's);
// empty when it cannot be read.
std::string ExecutablePath();

// Blocks the calling thread for the given milliseconds.
void SleepMs(unsigned milliseconds);

}  // namespace platform
