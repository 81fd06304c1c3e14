#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "http/http.h"

// The head of a response as the REST layer reads it: "responeCode" is the
// status ("-1" for a head without "HTTP", which every failed exchange gives),
// and each "Name: value" line adds the last word of its name as key
// ("Content-Length" gives "Length"); a later line with the same key wins.
HeaderMap ParseResponseHead(const std::string &headerText);

// True when the head declares a UTF-8 body ("charset=UTF-8" or "charset=utf-8").
bool DeclaresUtf8(const std::string &headerText);

// Converts zero-terminated UTF-8 into a new zero-filled buffer in the
// library's 8-bit code page. Returns the converted byte count including the
// terminating zero.
std::size_t Utf8ToAnsiBuffer(const char *utf8, std::unique_ptr<char[]> &ansi);
