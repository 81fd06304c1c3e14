#pragma once

#include <string>

namespace download {

// The object path (UTF-8) as it may stand in a request line: space, controls,
// bytes above 127 and " < > \ ^ ` { | } become %XX; everything else, "%"
// included, stays as given, so an address that is already escaped is kept.
std::string EscapeRequestTarget(const std::string &utf8Path);

}  // namespace download
