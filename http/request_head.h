#pragma once

// The head of a request: the header set every request carries, the
// signer's headers, the request line and the Host line.
#include <cstdint>
#include <ctime>
#include <string>

#include "http/header_map.h"
#include "http/request.h"
#include "http/signer.h"

// Date, Content-Type (the default when contentType is empty),
// Content-Length and Content-Md5 (empty without a body).
HeaderMap RequestHeaders(const std::string &contentType, std::uint64_t bodyLength,
                         const std::string &contentMd5, std::time_t now);

// The request line, every header with a value in key order, the Host line
// and the blank line.
std::string WriteRequestHead(const std::string &method, const std::string &target,
                             const HeaderMap &headers, const std::string &host);

// The signed head of `request`, sent to `target` (RequestTarget, or the
// target of an address a caller gave). host goes into the Host line (a port
// included); contentMd5 is the digest of exactly the body bytes that follow.
// Empty when signing fails.
std::string BuildRequestHead(const HttpRequest &request, const std::string &target,
                             const CSigner &signer, const std::string &host,
                             std::uint64_t bodyLength, const std::string &contentMd5,
                             std::time_t now);
