#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "http/header_map.h"
#include "http/request.h"

enum class SignatureVersion;

// The header that carries the security token of temporary credentials.
inline constexpr char kSecurityTokenHeader[] = "x-oss-security-token";

// Signs the requests of one login. Each signature form is a function of the
// same request description and one instant: the header form puts the result
// into headers, the presigned form into query parameters that make an
// address valid for a while.
class CSigner {
public:
    virtual ~CSigner() = default;
    // The headers to add to `request`, whose header set (RequestHeaders plus
    // the request's own headers) is `headers`, at `now` (the instant of its
    // Date line); the security token's among them when the login has one.
    // Empty when signing fails.
    virtual HeaderMap SignHeaders(const HttpRequest &request, const HeaderMap &headers,
                                  std::time_t now) const = 0;
    // The query parameters that, after the request's own, sign `request`
    // (the GET a client will send as it is described, with no further
    // headers) from `now` for `expires` seconds. Empty when signing fails.
    virtual std::vector<QueryParameter> PresignQuery(const HttpRequest &request, std::time_t now,
                                                     long expires) const = 0;
};

// The signer of `version` for this key pair (region: the V4 scope's), with
// the security token of temporary credentials ("" for none).
std::shared_ptr<const CSigner> MakeSigner(SignatureVersion version, const std::string &region,
                                          const std::string &accessKeyId,
                                          const std::string &accessKeySecret,
                                          const std::string &securityToken = "");

// The https address of `request` under `endpoint`, signed into its query by
// `signer` from `now` for `expires` seconds: the key encoded as every
// request target encodes it, the signer's parameters after the request's
// own. Empty when signing fails.
std::string PresignedAddress(const CSigner &signer, const HttpRequest &request,
                             const std::string &endpoint, std::time_t now, long expires);
