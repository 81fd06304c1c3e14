#pragma once

#include <string>

// Local paths cross the library's interface in its ANSI code page; the
// platform's file functions take the system's narrow form: UTF-8 on Linux,
// the ANSI code page itself on Windows. Convert at the point of use.
std::string NativePath(const std::string &ansiPath);
std::string AnsiPath(const std::string &nativePath);
