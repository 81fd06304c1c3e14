// The OSS4-HMAC-SHA256 checks of one request: signed in its Authorization
// header or in the query of a presigned address.
#include <cstdlib>

#include "auth.h"
#include "signature_v4.h"

namespace osslocal {
namespace {

const char kAlgorithm[] = "OSS4-HMAC-SHA256";
const char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";
constexpr size_t kDayLength = 8;
// The longest life a presigned address may ask for: seven days.
constexpr long kMaxPresignedSeconds = 7 * 24 * 60 * 60;

AuthOutcome RefuseV4Disabled() {
    return Refuse(403, "AccessDenied",
                  "This service accepts only HMAC-SHA1 signatures (OSS or AWS); V4 signatures are "
                  "refused.");
}

// The checks both forms share once the clock has been checked: the scope,
// then the signature over the canonical request of what arrived.
AuthOutcome CheckSignature(const AuthConfig &config, const std::string &method,
                           const HeaderList &headers, const SignedResources &resources,
                           const Query &signed_query, const V4Authorization &authorization,
                           const std::string &date_time, const std::string &payload,
                           const std::string &secret) {
    const std::string &id = authorization.key_id;
    if (authorization.day != date_time.substr(0, kDayLength))
        return RefuseFor(id, 403, "AccessDenied",
                         "The date of the credential scope differs from x-oss-date.");
    if (!config.region.empty() && authorization.region != config.region)
        return RefuseFor(
            id, 403, "AccessDenied",
            "Invalid signing region in Authorization header: the request is signed for " +
                authorization.region + ", this service answers for " + config.region + ".");
    AuthOutcome outcome;
    outcome.key_id = id;
    outcome.resource = resources.decoded;
    outcome.canonical_request =
        V4CanonicalRequest(method, resources.bucket, resources.key, signed_query, headers,
                           authorization.additional_headers, payload);
    std::string scope = authorization.day + "/" + authorization.region + "/oss/aliyun_v4_request";
    outcome.string_to_sign = V4StringToSign(date_time, scope, outcome.canonical_request);
    std::string expected =
        V4Signature(secret, authorization.day, authorization.region, outcome.string_to_sign);
    if (!SameSecret(expected, authorization.signature)) {
        RefuseMismatch(&outcome);
        return outcome;
    }
    outcome.result = "ok";
    return outcome;
}

// The key of the id, and the token it must carry; a refusal or status 0.
AuthOutcome CheckKey(const AuthConfig &config, const V4Authorization &authorization,
                     const HeaderList &headers, const Query &query, const std::string **secret) {
    const std::string &id = authorization.key_id;
    if (authorization.service != "oss" || authorization.terminator != "aliyun_v4_request")
        return RefuseFor(id, 400, "InvalidArgument",
                         "The credential scope must end in /oss/aliyun_v4_request.");
    auto key = config.keys.find(id);
    if (key == config.keys.end())
        return RefuseFor(id, 403, "InvalidAccessKeyId",
                         "The OSS Access Key Id you provided does not exist in our records.");
    *secret = &key->second;
    return CheckToken(config, id, headers, query, "x-oss-security-token", "x-oss-security-token");
}

bool ParseSeconds(const std::string &text, long *value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

AuthOutcome AuthenticateV4(const AuthConfig &config, const std::string &method,
                           const HeaderList &headers, const SignedResources &resources,
                           std::time_t now) {
    if (!config.accept_v4) return RefuseV4Disabled();
    V4Authorization authorization;
    if (!ParseV4Authorization(HeaderValue(headers, "Authorization"), &authorization))
        return Refuse(400, "InvalidArgument", "Authorization header is invalid.");
    const std::string &id = authorization.key_id;
    const std::string *secret = nullptr;
    AuthOutcome refused = CheckKey(config, authorization, headers, resources.query, &secret);
    if (refused.status) return refused;

    std::string date_time = HeaderValue(headers, "x-oss-date");
    std::time_t when = 0;
    if (!ParseV4Date(date_time, &when))
        return RefuseFor(id, 403, "AccessDenied", "Invalid x-oss-date string: " + date_time);
    long skew = static_cast<long>(when > now ? when - now : now - when);
    if (skew > config.max_skew_seconds)
        return RefuseFor(
            id, 403, "RequestTimeTooSkewed",
            "The difference between the request time and the current time is too large.");
    std::string payload = HeaderValue(headers, "x-oss-content-sha256");
    if (payload != kUnsignedPayload)
        return RefuseFor(id, 400, "InvalidArgument",
                         payload.empty() ? "The x-oss-content-sha256 header is missing."
                                         : "This service checks only UNSIGNED-PAYLOAD requests.");
    return CheckSignature(config, method, headers, resources, resources.query, authorization,
                          date_time, payload, *secret);
}

AuthOutcome AuthenticatePresignedV4(const AuthConfig &config, const std::string &method,
                                    const HeaderList &headers, const SignedResources &resources,
                                    std::time_t now) {
    if (!config.accept_v4) return RefuseV4Disabled();
    const Query &query = resources.query;
    for (const char *name : {"x-oss-signature-version", "x-oss-credential", "x-oss-date",
                             "x-oss-expires", "x-oss-signature"})
        if (query.Get(name).empty())
            return Refuse(403, "AccessDenied",
                          std::string("The presigned address lacks its ") + name + " parameter.");
    if (query.Get("x-oss-signature-version") != kAlgorithm)
        return Refuse(403, "AccessDenied",
                      "Unsupported x-oss-signature-version: this service checks " +
                          std::string(kAlgorithm) + ".");
    V4Authorization authorization;
    if (!ParseV4Credential(query.Get("x-oss-credential"), &authorization))
        return Refuse(403, "AccessDenied", "The x-oss-credential parameter is invalid.");
    authorization.signature = query.Get("x-oss-signature");
    if (query.Has("x-oss-additional-headers") &&
        !ParseV4AdditionalHeaders(query.Get("x-oss-additional-headers"),
                                  &authorization.additional_headers))
        return Refuse(403, "AccessDenied", "The x-oss-additional-headers parameter is invalid.");
    const std::string &id = authorization.key_id;
    const std::string *secret = nullptr;
    AuthOutcome refused = CheckKey(config, authorization, headers, query, &secret);
    if (refused.status) return refused;

    std::string date_time = query.Get("x-oss-date");
    std::time_t when = 0;
    long seconds = 0;
    if (!ParseV4Date(date_time, &when))
        return RefuseFor(id, 403, "AccessDenied", "Invalid x-oss-date string: " + date_time);
    if (!ParseSeconds(query.Get("x-oss-expires"), &seconds) || seconds < 1 ||
        seconds > kMaxPresignedSeconds)
        return RefuseFor(id, 403, "AccessDenied",
                         "Invalid x-oss-expires: a presigned address lives 1 to 604800 seconds.");
    // A signer's clock may run a little ahead; no further.
    if (when > now && when - now > config.max_skew_seconds)
        return RefuseFor(id, 403, "AccessDenied",
                         "The x-oss-date of the address lies in the future.");
    std::time_t expires = when + seconds;
    if (now > expires) {
        AuthOutcome outcome = RefuseFor(id, 403, "AccessDenied", "Request has expired.");
        outcome.details = {{"Expires", FormatIsoDate(expires)}, {"ServerTime", FormatIsoDate(now)}};
        return outcome;
    }
    // The signature covers every query parameter but itself.
    Query signed_query;
    for (const auto &p : query.params)
        if (p.first != "x-oss-signature") signed_query.params.push_back(p);
    return CheckSignature(config, method, headers, resources, signed_query, authorization,
                          date_time, kUnsignedPayload, *secret);
}

}  // namespace osslocal
