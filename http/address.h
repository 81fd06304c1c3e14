#pragma once

#include <string>

#include "http/request.h"

// An address split the way a request uses it.
struct AddressParts {
    std::string authority;  // host, with ":port" when the address names one
    std::string target;     // path and query as given, "/" when there is none
    bool useTls = false;
};

// authority = the text after the first "://" up to the next "/" or "?".
AddressParts SplitAddress(const std::string &address);

// The default ports of the schemes an address may name.
constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;

struct Authority {
    std::string name;  // what to resolve, verify and sign (brackets of IPv6 removed)
    std::string port;  // the explicit port, else defaultPort
};

// "host", "host:port", "[v6]" or "[v6]:port".
Authority SplitAuthority(const std::string &authority, const std::string &defaultPort);

// A port as an address writes it: digits only, 1 to 65535. False otherwise,
// `port` unchanged.
bool ParsePort(const std::string &text, int &port);

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string PercentDecode(const std::string &text);

// The bucket a request host names, "" for the service itself: the host is
// the service when it is `endpoint` (any case) or when its first label is
// "oss" or "oss-internal"; otherwise its first label (the whole name when it
// has no dot) is the bucket. hostName carries no port.
std::string BucketOfHost(const std::string &hostName, const std::string &endpoint);

// The parameters of a query as sent ("a=1&b&c="), names and values decoded,
// in order; a bare name has no value. Empty items are skipped.
std::vector<QueryParameter> DecodeQueryParameters(const std::string &query);

// An address as a request, for the callers that hold one (the address-taking
// verbs of CHttp): the bucket of its host (see BucketOfHost), the decoded key
// of its path and the decoded parameters of its query, acl, delete,
// partNumber, uploadId and uploads marked as sub-resources. The REST layer
// describes its requests itself and never comes through here.
HttpRequest RequestOfAddress(const std::string &verb, const AddressParts &address,
                             const std::string &endpoint);
