#include "common/local_paths.h"

#include "common/text_convert.h"
#include "platform/file.h"

// Where the system's narrow paths are ANSI (Windows' narrow file functions,
// and Boost.Filesystem's narrow paths there) nothing is converted. Only the
// text up to a first zero is a path, on every system.
std::string NativePath(const std::string &ansiPath) {
    if (platform::NarrowPathsAreAnsi()) return ansiPath.c_str();
    return AnsiToUtf8Text(ansiPath);
}

std::string AnsiPath(const std::string &nativePath) {
    if (platform::NarrowPathsAreAnsi()) return nativePath.c_str();
    return Utf8ToAnsiText(nativePath);
}
