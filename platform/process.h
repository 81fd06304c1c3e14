#pragma once

#include <string>

namespace platform {

// Folder of the running executable (the host's, not the library's) in the
// system's narrow path form, up to and including its last separator; empty
// when it cannot be read.
std::string ExecutableFolder();

// Blocks the calling thread for the given milliseconds.
void SleepMs(unsigned milliseconds);

// Keeps the library loaded until the process ends, also when the host
// unloads it while I/O threads still run its code.
void PinLibrary();

}  // namespace platform
