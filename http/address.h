#pragma once

#include <string>

// An address split the way a request uses it.
struct AddressParts {
    std::string authority;  // host, with ":port" when the address names one
    std::string target;     // path and query as given, "/" when there is none
    bool useTls = false;
};

// authority = the text after the first "://" up to the next "/" or "?".
AddressParts SplitAddress(const std::string &address);

struct Authority {
    std::string name;  // what to resolve, verify and sign (brackets of IPv6 removed)
    std::string port;  // the explicit port, else defaultPort
};

// "host", "host:port", "[v6]" or "[v6]:port".
Authority SplitAuthority(const std::string &authority, const std::string &defaultPort);

// The port text of an address: the explicit one, else "443" for https and
// "80" otherwise.
std::string GetPort(const std::string &address);
