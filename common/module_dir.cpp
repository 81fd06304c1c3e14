#include "common/module_dir.h"

#include "platform/process.h"

std::string GetModuleDir() {
    std::string path = platform::ExecutablePath();
    std::string::size_type slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
