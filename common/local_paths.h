#pragma once

#include <string>

// Local paths cross the library's interface in its ANSI code page (GBK);
// the file system stores names as UTF-8. Convert at the point of use.
std::string NativePath(const std::string &ansiPath);
std::string AnsiPath(const std::string &nativePath);
