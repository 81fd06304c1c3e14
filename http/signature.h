#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "http/http.h"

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

// The resource a request signs, from the authority and the raw target of its
// address: "/" bucket path for a bucket host, the path alone for the service
// endpoint itself (see BucketOfHost). The path is percent-decoded; of the
// query only the sub-resources stay, decoded, in the fixed order acl,
// delete, partNumber, uploadId, uploads.
std::string CanonicalResource(const std::string &host, const std::string &target,
                              const std::string &endpoint);

// Base64(HMAC-SHA1(secret, method \n md5 \n type \n date \n x-oss-headers resource))
std::string MakeSignature(const HeaderMap &headers, const Credentials &credentials,
                          const std::string &method, const std::string &contentMd5,
                          const std::string &resource);

// The request line, every header with a value in key order, the Host line
// and the blank line.
std::string WriteRequestHead(const std::string &method, const std::string &path,
                             const HeaderMap &headers, const std::string &host);

// The head of a request signed with the OSS HMAC-SHA1 scheme: the request
// line, the signed header lines in key order, the Host line and the blank
// line. endpoint is the service's own host name; host is the authority as it
// goes into the Host line (a port included); target is the rest of the
// address ("" becomes "/"). contentMd5 is the digest of exactly the body
// bytes that follow, empty without a body.
std::string BuildRequestHead(const Credentials &credentials, const std::string &endpoint,
                             const std::string &method, const std::string &host,
                             const std::string &target, const std::string &contentType,
                             std::uint64_t bodyLength, const std::string &contentMd5,
                             const std::string &date);
