// Checks the Authorization of one request against the configured key pairs.
#pragma once

#include <ctime>
#include <map>
#include <string>

#include "signature.h"
#include "url.h"

namespace osslocal {

struct AuthOutcome {
    int status = 0;    // 0: accepted
    std::string code;  // error code when refused
    std::string message;
    std::string result;  // "ok", "anonymous" or the code
    // "v1" (OSS HMAC-SHA1), "aws" (AWS HMAC-SHA1), "v4" (OSS4-HMAC-SHA256),
    // "anonymous", or "" when the Authorization has no known scheme.
    std::string scheme;
    std::string key_id;
    std::string string_to_sign;
    std::string canonical_request;  // v4 only
    std::string resource;           // the one signed
};

struct AuthConfig {
    std::map<std::string, std::string> keys;  // id -> secret
    long max_skew_seconds = 15 * 60;
    std::string region;     // the region V4 credentials must name; "" any
    bool accept_v1 = true;  // the HMAC-SHA1 schemes, OSS and AWS
    bool accept_v4 = true;  // OSS4-HMAC-SHA256
};

// What each scheme signs: OSS the decoded key, AWS the path as sent; V4 the
// bucket, the decoded key and the decoded query parameters.
struct SignedResources {
    std::string decoded;
    std::string as_sent;
    std::string bucket;  // "" for the service itself
    std::string key;     // decoded, without the leading "/"
    Query query;
};

// The clock is passed in so a check is reproducible.
AuthOutcome Authenticate(const AuthConfig &config, const std::string &method,
                         const HeaderList &headers, const SignedResources &resources,
                         bool anonymous_allowed, std::time_t now);

// The OSS4-HMAC-SHA256 check, for an Authorization of that scheme.
AuthOutcome AuthenticateV4(const AuthConfig &config, const std::string &method,
                           const HeaderList &headers, const SignedResources &resources,
                           std::time_t now);

// A refusal with its status, code and message.
AuthOutcome Refuse(int status, const std::string &code, const std::string &message);

}  // namespace osslocal
