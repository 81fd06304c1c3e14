#pragma once

// A request to the storage service as data. The REST layer fills one value;
// the address, the request line and every signature are written from its
// fields, so nothing is ever parsed back out of a written address.
#include <cstdint>
#include <string>
#include <vector>

#include "http/header_map.h"

// One query parameter, in the order the request sends it.
struct QueryParameter {
    std::string name;
    std::string value;  // raw bytes; encoded when the target is written
    // False for a parameter sent as its bare name ("uploads", "delete").
    bool hasValue = true;
    // A sub-resource: part of what the OSS HMAC-SHA1 scheme signs.
    bool subResource = false;
};

// A request body: the bytes themselves, or `length` bytes of a file from
// `offset` (length 0: to the end), read when the request is sent.
struct RequestBody {
    std::string bytes;
    std::string file;  // ANSI path; empty when the bytes are the body
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    bool IsFile() const { return !file.empty(); }
    static RequestBody Bytes(std::string bytes);
    static RequestBody FileRangeOf(std::string path, std::uint64_t offset, std::uint64_t length);
};

struct HttpRequest {
    std::string verb = "GET";
    bool useTls = true;
    std::string bucket;  // empty for the service itself
    std::string key;     // raw UTF-8 bytes, without the leading "/"
    std::vector<QueryParameter> query;
    HeaderMap headers;        // further headers; x-oss- ones are signed
    std::string contentType;  // empty: the default type
    RequestBody body;
};

// "/" key, "/" and "~" "-" "." "_" kept, every other byte but letters and
// digits as %XX; then "?" and the parameters joined by "&", names and values
// encoded, "/" too.
std::string RequestTarget(const HttpRequest &request);

// The host the request goes to: bucket "." endpoint, or the endpoint itself.
std::string RequestAuthority(const HttpRequest &request, const std::string &endpoint);

// The scheme, the authority and the target: the address as it reads (the
// service itself without a path).
std::string RequestAddress(const HttpRequest &request, const std::string &endpoint);
