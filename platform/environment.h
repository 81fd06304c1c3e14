#pragma once

#include <string>

namespace platform {

// The process environment variable `name` as UTF-8, "" when it is not set.
// On Windows it is read from the process itself, not from a C runtime's
// copy, which would miss what a host set through its own runtime.
std::string EnvironmentValue(const char *name);

}  // namespace platform
