#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "http/header_map.h"
#include "http/request.h"

enum class SignatureVersion;

// Signs the requests of one login. Each signature form is a function of the
// same request description and one instant: the header form below puts the
// result into headers; a presigned address (the same request signed into
// query parameters with an expiry) is one more member of this interface,
// written beside SignHeaders by each signer.
class CSigner {
public:
    virtual ~CSigner() = default;
    // The headers to add to `request`, whose header set (RequestHeaders plus
    // the request's own headers) is `headers`, at `now` (the instant of its
    // Date line). Empty when signing fails.
    virtual HeaderMap SignHeaders(const HttpRequest &request, const HeaderMap &headers,
                                  std::time_t now) const = 0;
};

// The signer of `version` for this key pair (region: the V4 scope's).
std::shared_ptr<const CSigner> MakeSigner(SignatureVersion version, const std::string &region,
                                          const std::string &accessKeyId,
                                          const std::string &accessKeySecret);
