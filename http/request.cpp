#include "http/request.h"

#include <utility>

#include "common/percent_encoding.h"

RequestBody RequestBody::Bytes(std::string bytes) {
    RequestBody body;
    body.bytes = std::move(bytes);
    return body;
}

RequestBody RequestBody::Of(FileRange file) {
    RequestBody body;
    body.file = std::move(file);
    return body;
}

std::string RequestTarget(const HttpRequest &request) {
    std::string target = "/" + PercentEncode(request.key, true);
    char separator = '?';
    for (const QueryParameter &parameter : request.query) {
        target += separator;
        target += PercentEncode(parameter.name, false);
        if (parameter.hasValue) target += "=" + PercentEncode(parameter.value, false);
        separator = '&';
    }
    return target;
}

std::string RequestAuthority(const HttpRequest &request, const std::string &endpoint) {
    return request.bucket.empty() ? endpoint : request.bucket + "." + endpoint;
}

std::string RequestAddress(const HttpRequest &request, const std::string &endpoint) {
    std::string address =
        (request.useTls ? "https://" : "http://") + RequestAuthority(request, endpoint);
    // The service itself is named without a path, as its address reads.
    bool bare = request.bucket.empty() && request.key.empty() && request.query.empty();
    return bare ? address : address + RequestTarget(request);
}
