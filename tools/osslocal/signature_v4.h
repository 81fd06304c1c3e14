// The OSS4-HMAC-SHA256 request signature as the server recomputes it from
// what arrived: the canonical request, the string to sign, the derived key.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "signature.h"
#include "url.h"

namespace osslocal {

// The parts of an "OSS4-HMAC-SHA256 Credential=...,AdditionalHeaders=...,
// Signature=..." header (spaces after the commas allowed).
struct V4Authorization {
    std::string key_id;
    std::string day;  // YYYYMMDD
    std::string region;
    std::string service;
    std::string terminator;
    std::vector<std::string> additional_headers;  // lower-case names
    std::string signature;
};

// False when the header is not of that form.
bool ParseV4Authorization(const std::string &header, V4Authorization *parsed);
// "id/YYYYMMDD/region/service/terminator" into the first five fields.
bool ParseV4Credential(const std::string &text, V4Authorization *parsed);
// "host;range" into lower-case names appended to *names; false for an empty name.
bool ParseV4AdditionalHeaders(const std::string &text, std::vector<std::string> *names);

// "YYYYMMDDTHHMMSSZ" to seconds since the epoch; false when malformed.
bool ParseV4Date(const std::string &text, std::time_t *when);

// The canonical request: method, "/" bucket "/" encoded key (the service
// itself: "/"), the sorted encoded query, the signed headers (content-type,
// content-md5, x-oss-* and the additional ones, lower-case, trimmed, sorted),
// the additional names joined by ";", and the payload line (the header form
// takes it from x-oss-content-sha256, a presigned address is always
// UNSIGNED-PAYLOAD).
std::string V4CanonicalRequest(const std::string &method, const std::string &bucket,
                               const std::string &key, const Query &query,
                               const HeaderList &headers,
                               const std::vector<std::string> &additional_headers,
                               const std::string &payload);

std::string V4StringToSign(const std::string &date_time, const std::string &scope,
                           const std::string &canonical_request);

// Lower-case hex HMAC-SHA256 of the string to sign under the key derived
// from the secret for that day and region.
std::string V4Signature(const std::string &secret, const std::string &day,
                        const std::string &region, const std::string &string_to_sign);

}  // namespace osslocal
