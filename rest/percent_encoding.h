#pragma once

#include <string>

// Percent-encoding of UTF-8 text for service addresses (common/percent_encoding.h):
// every byte but the unreserved characters (letters, digits, "-", ".", "_",
// "~") becomes "%XX" with upper-case hex digits.

// An object key in the path: "/" also stays, so folders remain path segments.
std::string PercentEncodePath(const std::string &utf8);
// A query parameter value: "/" is encoded too, like "&", "=", "+" and "#".
std::string PercentEncodeQueryValue(const std::string &utf8);

// The same for the library's ANSI texts, which travel as UTF-8.
std::string AnsiKeyPath(const std::string &ansiKey);
std::string AnsiQueryValue(const std::string &ansi);
