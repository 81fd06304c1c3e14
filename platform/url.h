#pragma once

#include <string>

namespace platform {

// The default ports of the schemes an address may name.
constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;

// The parts of an http or https address that a request needs.
struct UrlParts {
    std::wstring server;  // host name or IPv4 address, without port
    std::wstring object;  // everything after the authority, starting with "/"
    int port = 0;         // the given port, else the scheme's default
};

// Splits "scheme://[user@]host[:port][object]". Object keys may hold "?",
// "#" and spaces, so the object is kept exactly as given (never cut at a
// fragment) and always starts with "/". False, with parts
// emptied, for another scheme, an empty host or a port outside 1..65535.
bool ParseUrl(const std::wstring &url, UrlParts &parts);

}  // namespace platform
