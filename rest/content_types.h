#pragma once

#include <string>

// The Content-Type a whole-file upload declares for a local path: chosen by
// the text after the path's last "." (the whole path when it has none),
// compared exactly, case included. Never empty: unknown extensions give
// "application/octet-stream".
std::string GetContentType(const std::string &path);
