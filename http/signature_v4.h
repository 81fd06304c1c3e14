#pragma once

// The OSS4-HMAC-SHA256 request signature, one function per formula. The
// clock is passed in, so every step can be checked for a fixed instant.

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "http/header_map.h"
#include "http/request.h"
#include "http/signer.h"

// "YYYYMMDDTHHMMSSZ", the request time in UTC; its first 8 characters are
// the day of the signing scope.
std::string V4DateTime(std::time_t now);

// "/" bucket "/" key with the key encoded ("/" kept); "/" bucket "/" for a
// bucket request (empty key); "/" key for the service itself (empty bucket).
std::string V4CanonicalUri(const std::string &bucket, const std::string &key);

// Query parameters as names and values, in the request's order; a bare
// name has the empty value.
using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// name=value, or the bare name for an empty value, names and values encoded
// ("/" too), sorted by encoded name, joined by "&"; "" without parameters.
std::string V4CanonicalQuery(const QueryParameters &parameters);

// content-type, content-md5 and every x-oss- header that has a value: names
// in lower case, values trimmed, sorted by name, each as name:value "\n".
std::string V4CanonicalHeaders(const HeaderMap &headers);

// method \n uri \n query \n headers \n additional header names ("") \n UNSIGNED-PAYLOAD
std::string V4CanonicalRequest(const std::string &method, const std::string &uri,
                               const std::string &query, const std::string &canonicalHeaders);

// The canonical request of `request` with this header set.
std::string V4CanonicalRequestFor(const HttpRequest &request, const HeaderMap &headers);

// day "/" region "/oss/aliyun_v4_request"
std::string V4Scope(const std::string &day, const std::string &region);

// "OSS4-HMAC-SHA256" \n dateTime \n scope \n hex(SHA-256(canonicalRequest))
std::string V4StringToSign(const std::string &dateTime, const std::string &scope,
                           const std::string &canonicalRequest);

// HMAC-SHA256 chain: key "aliyun_v4" + secret over day, then over region,
// "oss" and "aliyun_v4_request", each keyed with the result before. 32 raw
// bytes, as secret as the secret itself (the caller wipes them); empty when
// OpenSSL fails.
std::string V4SigningKey(const std::string &secret, const std::string &day,
                         const std::string &region);

// hex(HMAC-SHA256(signingKey, stringToSign)): 64 lower-case digits; empty
// when OpenSSL fails.
std::string V4Signature(const std::string &signingKey, const std::string &stringToSign);

// "OSS4-HMAC-SHA256 Credential=" id "/" scope ",Signature=" signature
std::string V4Authorization(const std::string &accessKeyId, const std::string &scope,
                            const std::string &signature);

// A presigned address of the OSS4-HMAC-SHA256 scheme: each step of its
// signature and the query parameters it carries.
struct V4Presigned {
    std::string canonicalRequest;
    std::string stringToSign;
    std::vector<QueryParameter> query;  // empty when signing fails
};

// `request` signed to stay valid `expires` seconds from `now`. The query
// gets x-oss-signature-version, x-oss-credential (id "/" scope), x-oss-date,
// x-oss-expires, x-oss-security-token when there is a token, and last
// x-oss-signature; the canonical request holds every parameter but the
// signature, and of the headers only the request's own (a plain GET sends
// none).
V4Presigned V4Presign(const HttpRequest &request, const std::string &region,
                      const std::string &accessKeyId, const std::string &accessKeySecret,
                      const std::string &securityToken, std::time_t now, long expires);

// The OSS4-HMAC-SHA256 scheme: x-oss-date (the instant of the Date line),
// x-oss-content-sha256, the security token (when there is one) and the V4
// Authorization.
class CSignerV4 : public CSigner {
public:
    CSignerV4(std::string region, std::string accessKeyId, std::string accessKeySecret,
              std::string securityToken = "");
    ~CSignerV4() override;
    HeaderMap SignHeaders(const HttpRequest &request, const HeaderMap &headers,
                          std::time_t now) const override;
    std::vector<QueryParameter> PresignQuery(const HttpRequest &request, std::time_t now,
                                             long expires) const override;

private:
    std::string region_;
    std::string accessKeyId_;
    std::string accessKeySecret_;  // only ever an HMAC key
    std::string securityToken_;    // a secret too: wiped with the signer
};
