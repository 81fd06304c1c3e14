#include "common/local_paths.h"

// Windows' narrow file functions (and Boost.Filesystem's narrow paths there)
// read the ANSI code page itself: nothing to convert. Only the text up to a
// first zero is a path, as on Linux.
std::string NativePath(const std::string &ansiPath) { return ansiPath.c_str(); }

std::string AnsiPath(const std::string &nativePath) { return nativePath.c_str(); }
