#pragma once

// Fronts and request heads for tests that start from an address or from a
// host and a target, the way a caller holding an address reaches the front
// (RequestOfAddress). The library builds its own fronts from a login's
// settings and signer.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "common/service_settings.h"
#include "http/http.h"
#include "http/signature.h"
#include "http/signature_v4.h"
#include "http/signer.h"

// The endpoint domain of the build's default settings.
const std::string &DefaultEndpoint();

// V1 settings for `endpoint` (the build's default endpoint unless given).
std::shared_ptr<const ServiceSettings> TestSettings(
    const std::string &endpoint = DefaultEndpoint());

// A front signing with this key pair: V1 for the build's default endpoint,
// or as `settings` say.
class TestHttp : public CHttp {
public:
    TestHttp(const std::string &accessKeyId, const std::string &accessKeySecret);
    TestHttp(const std::string &accessKeyId, const std::string &accessKeySecret,
             const ServiceSettings &settings);
};

// The request a host (authority, a port allowed) and a target (path and
// query, percent-encoded as sent) name.
HttpRequest RequestOf(const std::string &method, const std::string &host, const std::string &target,
                      const std::string &endpoint);

// The V1 head of that request, Date line `date`, sent to `target` as given.
std::string BuildRequestHead(const Credentials &credentials, const std::string &endpoint,
                             const std::string &method, const std::string &host,
                             const std::string &target, const std::string &contentType,
                             std::uint64_t bodyLength, const std::string &contentMd5,
                             const std::string &date);
// The V4 head of that request at `now`; empty when signing fails.
std::string BuildRequestHeadV4(const Credentials &credentials, const std::string &region,
                               const std::string &endpoint, const std::string &method,
                               const std::string &host, const std::string &target,
                               const std::string &contentType, std::uint64_t bodyLength,
                               const std::string &contentMd5, std::time_t now);
// What the signers make of that request.
std::string CanonicalResource(const std::string &host, const std::string &target,
                              const std::string &endpoint);
std::string V4CanonicalRequestFor(const std::string &method, const std::string &host,
                                  const std::string &target, const HeaderMap &headers,
                                  const std::string &endpoint);
// A query as sent ("a=1&b"), as decoded names and values.
QueryParameters DecodeQuery(const std::string &query);

// The library's signatures for requests a test writes by hand (a resource in
// a form the server must refuse, another scheme's name, a canonical request
// spelled out): the V1 signature of `secret` over method, Content-MD5,
// Content-Type, Date (or a presigned expiry) and `resource` (after the
// x-oss- header lines it signs, if any), and the V4 signature over
// `canonicalRequest` at `dateTime` ("YYYYMMDDTHHMMSSZ") for `region`; empty
// when signing fails.
std::string V1SignatureOver(const std::string &secret, const std::string &method,
                            const std::string &contentMd5, const std::string &contentType,
                            const std::string &date, const std::string &resource);
std::string V4SignatureOver(const std::string &secret, const std::string &region,
                            const std::string &dateTime, const std::string &canonicalRequest);
