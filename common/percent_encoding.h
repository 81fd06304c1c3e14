#pragma once

#include <string>

// Percent-encoding of UTF-8 bytes for the path and query of a request: every
// byte but the unreserved characters (letters, digits, "-", ".", "_", "~")
// becomes "%XX" with upper-case hex digits; with keepSlash, "/" also stays,
// so the folders of an object key remain path segments. An encoded text
// holds no byte that may not stand raw in a request target.
std::string PercentEncode(const std::string &utf8, bool keepSlash);
