#pragma once

// A request to the storage service as data. The REST layer fills one value;
// the address, the request line and every signature are written from its
// fields, so nothing is ever parsed back out of a written address.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/file_body.h"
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

// A request body: the bytes themselves, or a range of a file opened where
// the request was laid out.
struct RequestBody {
    std::string bytes;
    std::optional<FileRange> file;  // when set, the body; `bytes` stay empty

    bool IsFile() const { return file.has_value(); }
    static RequestBody Bytes(std::string bytes);
    static RequestBody Of(FileRange file);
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
