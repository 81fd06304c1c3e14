#pragma once

#include <string>

// Folder of the host executable, up to and including its last separator.
std::string GetModuleDir();
