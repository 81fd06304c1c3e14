#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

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

// Base64(HMAC-SHA1(secret, method \n md5 \n type \n date \n x-oss-headers resource))
std::string MakeSignature(const HeaderMap &headers, const Credentials &credentials,
                          const std::string &method, const std::string &contentMd5,
                          const std::string &resource);

// The OSS HMAC-SHA1 scheme: an Authorization line over the header set and
// the canonical resource.
class CSignerV1 : public CSigner {
public:
    CSignerV1(std::string accessKeyId, std::string accessKeySecret);
    ~CSignerV1() override;
    HeaderMap SignHeaders(const HttpRequest &request, const HeaderMap &headers,
                          std::time_t now) const override;

private:
    std::string accessKeyId_;
    std::string accessKeySecret_;  // only ever an HMAC key
};
