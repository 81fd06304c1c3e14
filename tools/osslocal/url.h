// Request-target helpers: percent-decoding and the query of a request.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace osslocal {

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is,
// and "+" stays "+" (keys may contain it).
std::string PercentDecode(const std::string &text);

// Encodes every byte outside the unreserved set; "/" is kept when asked.
std::string PercentEncode(const std::string &text, bool keep_slash);

struct Query {
    std::vector<std::pair<std::string, std::string>> params;  // decoded, in order
    bool Has(const std::string &name) const;
    std::string Get(const std::string &name) const;  // "" when absent
};

struct Target {
    std::string path;  // decoded, starts with "/"
    Query query;
};

// Splits "/path?query" into the decoded path and parameters.
Target ParseTarget(const std::string &target);

}  // namespace osslocal
