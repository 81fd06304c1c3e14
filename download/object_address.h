#pragma once

#include <string>

namespace download {

enum class AddressScheme { kHttp, kHttps };

// An object address read as a URL, split into what a request is sent to.
struct ObjectAddress {
    AddressScheme scheme = AddressScheme::kHttp;
    std::string host;       // host name or IPv4 address, ASCII
    int port = 0;           // the scheme's default when the address names none
    std::string hostField;  // value of the Host line: host, and ":port" unless the default
    // Path and query in UTF-8, each fit to stand in a request target: valid
    // "%XX" escapes kept as written, every byte that cannot stand there raw
    // percent-encoded.
    std::string path;       // starts with "/"
    std::string query;      // without its "?"
    bool hasQuery = false;  // a "?" was written, even with nothing after it
    std::string target;     // path, and "?" query when there is one: the request line's target
};

// Reads an address (ANSI code page) as a URL: scheme "http://" or
// "https://" (either case), host [":" port], then path and query as written;
// a "#" fragment is dropped. False, with nothing to send, for another
// scheme, an authority that is no host name (user info, spaces and line
// breaks included), a port outside 1..65535, or bytes the code page cannot
// convert without loss (they would name another object).
bool ParseObjectAddress(const std::string &ansiUrl, ObjectAddress &address);

// ParseObjectAddress for a download, which fetches both schemes.
bool ReadObjectAddress(const std::string &ansiUrl, ObjectAddress &address);

}  // namespace download
