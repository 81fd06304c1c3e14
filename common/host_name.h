#pragma once

#include <string>

// True for a plain DNS host name: dot-separated labels of ASCII letters,
// digits and hyphens, no label empty, longer than 63 or starting or ending
// with a hyphen, at most 253 characters in all. Anything else (a port, a
// path, spaces, control bytes, a trailing dot) is refused, so the text can
// go into a Host line, an address and a certificate check as it is.
bool IsPlainHostName(const std::string &text);
