// The OSS4-HMAC-SHA256 check of one request.
#include <openssl/crypto.h>

#include "auth.h"
#include "signature_v4.h"

namespace osslocal {
namespace {

const char kUnsignedPayload[] = "UNSIGNED-PAYLOAD";
constexpr size_t kDayLength = 8;

AuthOutcome RefuseFor(const std::string &key_id, int status, const std::string &code,
                      const std::string &message) {
    AuthOutcome outcome = Refuse(status, code, message);
    outcome.key_id = key_id;
    return outcome;
}

}  // namespace

AuthOutcome AuthenticateV4(const AuthConfig &config, const std::string &method,
                           const HeaderList &headers, const SignedResources &resources,
                           std::time_t now) {
    if (!config.accept_v4)
        return Refuse(
            403, "AccessDenied",
            "This service accepts only HMAC-SHA1 signatures (OSS or AWS); V4 signatures are "
            "refused.");
    V4Authorization authorization;
    if (!ParseV4Authorization(HeaderValue(headers, "Authorization"), &authorization))
        return Refuse(400, "InvalidArgument", "Authorization header is invalid.");
    const std::string &id = authorization.key_id;
    if (authorization.service != "oss" || authorization.terminator != "aliyun_v4_request")
        return RefuseFor(id, 400, "InvalidArgument",
                         "The credential scope must end in /oss/aliyun_v4_request.");
    auto key = config.keys.find(id);
    if (key == config.keys.end())
        return RefuseFor(id, 403, "InvalidAccessKeyId",
                         "The OSS Access Key Id you provided does not exist in our records.");

    std::string date_time = HeaderValue(headers, "x-oss-date");
    std::time_t when = 0;
    if (!ParseV4Date(date_time, &when))
        return RefuseFor(id, 403, "AccessDenied", "Invalid x-oss-date string: " + date_time);
    long skew = static_cast<long>(when > now ? when - now : now - when);
    if (skew > config.max_skew_seconds)
        return RefuseFor(
            id, 403, "RequestTimeTooSkewed",
            "The difference between the request time and the current time is too large.");
    if (authorization.day != date_time.substr(0, kDayLength))
        return RefuseFor(id, 403, "AccessDenied",
                         "The date of the credential scope differs from x-oss-date.");
    if (!config.region.empty() && authorization.region != config.region)
        return RefuseFor(
            id, 403, "AccessDenied",
            "Invalid signing region in Authorization header: the request is signed for " +
                authorization.region + ", this service answers for " + config.region + ".");
    std::string payload = HeaderValue(headers, "x-oss-content-sha256");
    if (payload != kUnsignedPayload)
        return RefuseFor(id, 400, "InvalidArgument",
                         payload.empty() ? "The x-oss-content-sha256 header is missing."
                                         : "This service checks only UNSIGNED-PAYLOAD requests.");

    AuthOutcome outcome;
    outcome.key_id = id;
    outcome.resource = resources.decoded;
    outcome.canonical_request =
        V4CanonicalRequest(method, resources.bucket, resources.key, resources.query, headers,
                           authorization.additional_headers);
    std::string scope = authorization.day + "/" + authorization.region + "/oss/aliyun_v4_request";
    outcome.string_to_sign = V4StringToSign(date_time, scope, outcome.canonical_request);
    std::string expected =
        V4Signature(key->second, authorization.day, authorization.region, outcome.string_to_sign);
    bool match =
        expected.size() == authorization.signature.size() &&
        CRYPTO_memcmp(expected.data(), authorization.signature.data(), expected.size()) == 0;
    if (!match) {
        outcome.status = 403;
        outcome.code = "SignatureDoesNotMatch";
        outcome.message =
            "The request signature we calculated does not match the signature you provided. Check "
            "your "
            "key and signing method.";
        outcome.result = outcome.code;
        return outcome;
    }
    outcome.result = "ok";
    return outcome;
}

}  // namespace osslocal
