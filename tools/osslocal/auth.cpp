#include "auth.h"

#include <openssl/crypto.h>

namespace osslocal {
namespace {

bool SameText(const std::string &a, const std::string &b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// "/bucket/key?sub" -> "/key?sub"; "" when the resource names no bucket.
std::string BareResource(const std::string &resource) {
    if (resource.size() < 2 || resource[0] != '/') return "";
    size_t slash = resource.find('/', 1);
    if (slash == std::string::npos) return "";
    return resource.substr(slash);
}

}  // namespace

AuthOutcome Refuse(int status, const std::string &code, const std::string &message) {
    AuthOutcome outcome;
    outcome.status = status;
    outcome.code = code;
    outcome.message = message;
    outcome.result = code;
    return outcome;
}

namespace {

// The OSS and AWS HMAC-SHA1 schemes: "OSS id:signature" or "AWS id:signature".
AuthOutcome AuthenticateHmacSha1(const AuthConfig &config, AuthScheme scheme,
                                 const std::string &authorization, const std::string &method,
                                 const HeaderList &headers, const SignedResources &resources,
                                 std::time_t now) {
    std::string credential = authorization.substr(4);
    size_t colon = credential.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == credential.size())
        return Refuse(400, "InvalidArgument", "Authorization header is invalid.");
    std::string id = credential.substr(0, colon);
    std::string signature = credential.substr(colon + 1);

    auto key = config.keys.find(id);
    if (key == config.keys.end()) {
        AuthOutcome outcome =
            Refuse(403, "InvalidAccessKeyId",
                   "The OSS Access Key Id you provided does not exist in our records.");
        outcome.key_id = id;
        return outcome;
    }

    std::string own_date =
        HeaderValue(headers, scheme == AuthScheme::kOss ? "x-oss-date" : "x-amz-date");
    std::string date = own_date.empty() ? HeaderValue(headers, "Date") : own_date;
    std::time_t when = 0;
    if (!ParseHttpDate(date, &when)) {
        AuthOutcome outcome = Refuse(403, "AccessDenied", "Invalid date string: " + date);
        outcome.key_id = id;
        return outcome;
    }
    long skew = static_cast<long>(when > now ? when - now : now - when);
    if (skew > config.max_skew_seconds) {
        AuthOutcome outcome =
            Refuse(403, "RequestTimeTooSkewed",
                   "The difference between the request time and the current time is too large.");
        outcome.key_id = id;
        return outcome;
    }

    const std::string &resource =
        scheme == AuthScheme::kOss ? resources.decoded : resources.as_sent;
    std::string to_sign = StringToSign(scheme, method, headers, resource);
    AuthOutcome outcome;
    outcome.resource = resource;
    outcome.key_id = id;
    outcome.string_to_sign = to_sign;
    bool match = SameText(HmacSha1Base64(key->second, to_sign), signature);
    if (!match && scheme == AuthScheme::kAws) {
        // Some S3 clients (rclone among them) sign a virtual-hosted request over
        // the bare path, without the bucket; accept that form for AWS only, so
        // they can be measured against this server.
        std::string bare = BareResource(resource);
        if (!bare.empty()) {
            std::string bare_to_sign = StringToSign(scheme, method, headers, bare);
            match = SameText(HmacSha1Base64(key->second, bare_to_sign), signature);
        }
    }
    if (!match) {
        outcome.status = 403;
        outcome.code = "SignatureDoesNotMatch";
        outcome.message =
            "The request signature we calculated does not match the signature you provided. Check "
            "your key and signing method.";
        outcome.result = outcome.code;
        return outcome;
    }
    outcome.result = "ok";
    return outcome;
}

}  // namespace

AuthOutcome Authenticate(const AuthConfig &config, const std::string &method,
                         const HeaderList &headers, const SignedResources &resources,
                         bool anonymous_allowed, std::time_t now) {
    std::string authorization = HeaderValue(headers, "Authorization");
    if (authorization.empty()) {
        AuthOutcome outcome;
        if (anonymous_allowed) {
            outcome.result = "anonymous";
        } else {
            outcome = Refuse(403, "AccessDenied", "You have no right to access this object.");
        }
        outcome.scheme = "anonymous";
        return outcome;
    }
    if (authorization.compare(0, 17, "OSS4-HMAC-SHA256 ") == 0) {
        AuthOutcome outcome = AuthenticateV4(config, method, headers, resources, now);
        outcome.scheme = "v4";
        return outcome;
    }
    AuthScheme scheme;
    if (authorization.compare(0, 4, "OSS ") == 0)
        scheme = AuthScheme::kOss;
    else if (authorization.compare(0, 4, "AWS ") == 0)
        scheme = AuthScheme::kAws;
    else
        return Refuse(400, "InvalidArgument", "Authorization header is invalid.");
    AuthOutcome outcome;
    if (config.accept_v1) {
        outcome =
            AuthenticateHmacSha1(config, scheme, authorization, method, headers, resources, now);
    } else {
        // As a bucket made after the HMAC-SHA1 signatures were withdrawn answers.
        outcome = Refuse(403, "AccessDenied",
                         "This service accepts only V4 signatures (OSS4-HMAC-SHA256); HMAC-SHA1 "
                         "signatures are refused.");
    }
    outcome.scheme = scheme == AuthScheme::kOss ? "v1" : "aws";
    return outcome;
}

}  // namespace osslocal
