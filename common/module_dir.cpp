#include "common/module_dir.h"

#include "platform/process.h"

std::string GetModuleDir() { return platform::ExecutableFolder(); }
