#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "http/header_map.h"
#include "http/request.h"
#include "http/signer.h"

// The access key pair of a front, by reference so that the secret is never
// copied. The secret is only ever an HMAC key.
struct Credentials {
    const std::string &accessKeyId;
    const std::string &accessKeySecret;
};

// RFC 4648 Base64 with "=" padding; "\r\n" after every 76 characters of
// full groups (digests never get that long).
std::string Base64Encode(const unsigned char *bytes, std::size_t length);

// Base64 of the MD5 digest of the bytes: 24 characters.
std::string Md5Base64(const char *bytes, std::size_t length);

// MD5 over bytes given in pieces, for bodies read from a file in blocks.
class Md5Digest {
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest &) = delete;
    Md5Digest &operator=(const Md5Digest &) = delete;
    // False when the digest cannot go on (allocation inside OpenSSL failed).
    bool Update(const char *bytes, std::size_t length);
    // Base64 of the digest; empty on failure.
    std::string FinalBase64();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Base64 of HMAC-SHA1(key, data): 28 characters.
std::string HmacSha1Base64(const std::string &key, const std::string &data);

// "%a, %d %b %Y %H:%M:%S GMT" in UTC with English names, whatever the locale.
std::string GmtDate(std::time_t now);

// The resource a request signs: "/" bucket "/" key ("/" key for the service
// itself), then "?" and its sub-resources sorted by name (acl, delete,
// partNumber, uploadId, uploads), joined by "&".
std::string CanonicalResource(const HttpRequest &request);

// key:value "\n" of every header whose lower-cased key holds "x-oss-", the
// key lower-cased, in the set's order.
std::string CanonicalOssHeaders(const HeaderMap &headers);

// The query parameter that carries the security token in a V1 address.
inline constexpr char kSecurityTokenParameter[] = "security-token";

// method \n md5 \n type \n date \n x-oss-headers resource, type and date the
// header set's Content-Type and Date values.
std::string V1StringToSign(const HeaderMap &headers, const std::string &method,
                           const std::string &contentMd5, const std::string &resource);

// Base64(HMAC-SHA1(secret, V1StringToSign(...)))
std::string MakeSignature(const HeaderMap &headers, const Credentials &credentials,
                          const std::string &method, const std::string &contentMd5,
                          const std::string &resource);

// A presigned address of the OSS HMAC-SHA1 scheme: what it signs and the
// query parameters it carries.
struct V1Presigned {
    std::string stringToSign;
    std::vector<QueryParameter> query;  // empty when signing fails
};

// `request` signed to stay valid `expires` seconds from `now`:
// Base64(HMAC-SHA1(secret, method \n md5 \n type \n expiry \n x-oss-headers resource)),
// the expiry a Unix time, the token (when there is one) a sub-resource of
// the resource; OSSAccessKeyId, Expires, Signature and security-token.
V1Presigned V1Presign(const HttpRequest &request, const Credentials &credentials,
                      const std::string &securityToken, std::time_t now, long expires);

// The OSS HMAC-SHA1 scheme: an Authorization line over the header set and
// the canonical resource, the security token (when there is one) signed as
// the x-oss- header it is.
class CSignerV1 : public CSigner {
public:
    CSignerV1(std::string accessKeyId, std::string accessKeySecret,
              std::string securityToken = "");
    ~CSignerV1() override;
    HeaderMap SignHeaders(const HttpRequest &request, const HeaderMap &headers,
                          std::time_t now) const override;
    std::vector<QueryParameter> PresignQuery(const HttpRequest &request, std::time_t now,
                                             long expires) const override;

private:
    std::string accessKeyId_;
    std::string accessKeySecret_;  // only ever an HMAC key
    std::string securityToken_;    // a secret too: wiped with the signer
};
