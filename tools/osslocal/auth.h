// Checks the Authorization of one request against the configured key pairs.
#pragma once

#include <ctime>
#include <map>
#include <set>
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
    // "presigned-v1" and "presigned-v4" (the same in the query of an address),
    // "anonymous", or "" when the Authorization has no known scheme.
    std::string scheme;
    std::string key_id;
    bool token = false;  // a security token came with the request (never kept itself)
    // Elements the error document adds after HostId (an expired address's times).
    std::vector<std::pair<std::string, std::string>> details;
    std::string string_to_sign;
    std::string canonical_request;  // v4 only
    std::string resource;           // the one signed
};

struct AuthConfig {
    std::map<std::string, std::string> keys;    // id -> secret
    std::map<std::string, std::string> tokens;  // id -> the security token it must carry
    std::set<std::string> public_read;          // buckets whose objects anyone may read
    long max_skew_seconds = 15 * 60;
    std::string region;     // the region V4 credentials must name; "" any
    bool accept_v1 = true;  // the HMAC-SHA1 schemes, OSS and AWS
    bool accept_v4 = true;  // OSS4-HMAC-SHA256
    // Seconds the service's clock runs ahead of the machine's, so a test can
    // see a presigned address expire without waiting for it.
    long clock_ahead_seconds = 0;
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

// The clock is passed in so a check is reproducible. anonymous_allowed: a
// request without any signature may go on (a read of a public object).
AuthOutcome Authenticate(const AuthConfig &config, const std::string &method,
                         const HeaderList &headers, const SignedResources &resources,
                         bool anonymous_allowed, std::time_t now);

// The OSS4-HMAC-SHA256 check, for an Authorization of that scheme.
AuthOutcome AuthenticateV4(const AuthConfig &config, const std::string &method,
                           const HeaderList &headers, const SignedResources &resources,
                           std::time_t now);

// Addresses signed in their query: OSSAccessKeyId, Expires and Signature
// (HMAC-SHA1 over the string to sign with Expires on the date line), and
// x-oss-signature-version=OSS4-HMAC-SHA256 with x-oss-credential, x-oss-date,
// x-oss-expires and x-oss-signature (the V4 computation over the query
// without x-oss-signature and an UNSIGNED-PAYLOAD line).
AuthOutcome AuthenticatePresignedV1(const AuthConfig &config, const std::string &method,
                                    const HeaderList &headers, const SignedResources &resources,
                                    std::time_t now);
AuthOutcome AuthenticatePresignedV4(const AuthConfig &config, const std::string &method,
                                    const HeaderList &headers, const SignedResources &resources,
                                    std::time_t now);

// A refusal with its status, code and message.
AuthOutcome Refuse(int status, const std::string &code, const std::string &message);
// The same for a request that named a key id.
AuthOutcome RefuseFor(const std::string &key_id, int status, const std::string &code,
                      const std::string &message);

// The security token that a request signed with `id` carries, by header or
// by query parameter, against the one that id was given (none for most ids):
// a refusal, or status 0 when it is the right one.
AuthOutcome CheckToken(const AuthConfig &config, const std::string &id, const HeaderList &headers,
                       const Query &query, const std::string &header, const std::string &parameter);

// Turns outcome into the refusal of a signature that does not match.
void RefuseMismatch(AuthOutcome *outcome);

// True when the two texts are equal, in time that does not depend on where they differ.
bool SameSecret(const std::string &a, const std::string &b);

}  // namespace osslocal
