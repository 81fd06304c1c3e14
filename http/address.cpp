#include "http/address.h"

namespace {

const char kHttps[] = "https://";

}  // namespace

AddressParts SplitAddress(const std::string &address) {
    AddressParts parts;
    // The scheme leads the address; "https://" further on may be part of a key.
    parts.useTls = address.compare(0, sizeof kHttps - 1, kHttps) == 0;
    std::size_t scheme = address.find("://");
    std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    std::size_t end = address.find_first_of("/?", start);
    if (end == std::string::npos) end = address.size();
    parts.authority = address.substr(start, end - start);
    parts.target = address.substr(end);
    // A query right after the host still needs a path before it.
    if (parts.target.empty() || parts.target[0] != '/') parts.target = "/" + parts.target;
    return parts;
}

Authority SplitAuthority(const std::string &authority, const std::string &defaultPort) {
    Authority result{authority, defaultPort};
    std::size_t colon;
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string::npos) return result;
        result.name = authority.substr(1, close - 1);
        colon = authority.compare(close + 1, 1, ":") == 0 ? close + 1 : std::string::npos;
    } else {
        colon = authority.rfind(':');
        if (colon != std::string::npos) result.name = authority.substr(0, colon);
    }
    if (colon != std::string::npos && colon + 1 < authority.size()) {
        result.port = authority.substr(colon + 1);
    }
    return result;
}

std::string GetPort(const std::string &address) {
    AddressParts parts = SplitAddress(address);
    return SplitAuthority(parts.authority, parts.useTls ? "443" : "80").port;
}
