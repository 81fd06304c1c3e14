// The HMAC-SHA1 request signature of the storage protocol ("OSS" and the
// same scheme under "AWS" with x-amz- headers), as the server checks it.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "url.h"

namespace osslocal {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class AuthScheme { kOss, kAws };

// Value of the first header of that name (ASCII case-insensitive), "" if none.
std::string HeaderValue(const HeaderList &headers, const std::string &name);

// "/" for the service itself, else "/" + bucket + decoded path, followed by
// the signed sub-resources of the query in byte order ("?a&b=v").
std::string CanonicalResource(const std::string &bucket, const std::string &decoded_path,
                              const Query &query);

// verb \n Content-MD5 \n Content-Type \n Date \n canonical headers + resource;
// the Date line is empty when the scheme's own date header is present.
std::string StringToSign(AuthScheme scheme, const std::string &method, const HeaderList &headers,
                         const std::string &resource);
// The same with a given text on the date line: a presigned address puts its
// Expires there.
std::string StringToSignWithDate(AuthScheme scheme, const std::string &method,
                                 const HeaderList &headers, const std::string &date,
                                 const std::string &resource);

std::string HmacSha1Base64(const std::string &key, const std::string &data);
std::string Base64(const unsigned char *bytes, size_t length);
// Empty optional-like result: false when the text is not valid Base64.
bool Base64Decode(const std::string &text, std::string *bytes);

// Parses an RFC 1123 date ("Tue, 27 Mar 2007 19:36:42 GMT" or "+0000").
bool ParseHttpDate(const std::string &text, std::time_t *when);
std::string FormatHttpDate(std::time_t when);
std::string FormatIsoDate(std::time_t when);  // 2024-01-02T03:04:05.000Z

}  // namespace osslocal
