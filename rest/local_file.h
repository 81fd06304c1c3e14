#pragma once

#include <string>

// True when path (ANSI) names a regular file that opens for reading. The
// front sends the name itself as the body when it cannot open the file,
// which would store the path text as the object's content.
bool IsReadableFile(const std::string &path);
