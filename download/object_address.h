#pragma once

#include <string>

namespace download {

// What a download sends for an object address.
struct ObjectAddress {
    std::string host;  // host name or IPv4 address, ASCII
    int port = 0;
    std::string hostField;  // value of the Host line: host, and ":port" unless 80
    std::string target;     // "/" and the object key in UTF-8, percent-encoded
};

// Reads an address (ANSI code page) the way the library writes them:
// "http://" host [":" port] ["/" key], where everything after the first "/"
// behind the host is the raw object key, "?", "#" and "%" included. False,
// with nothing to send, for another scheme (https too: the download speaks
// plain HTTP only, and must not fetch an https address in clear text), a
// host that is no host name (user info, spaces and line breaks included), a
// port outside 1..65535, or a key the code page cannot convert without loss.
bool ReadObjectAddress(const std::string &ansiUrl, ObjectAddress &address);

}  // namespace download
