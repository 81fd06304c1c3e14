#include "auth.h"

#include <openssl/crypto.h>

#include <cstdlib>

namespace osslocal {
namespace {

// "/bucket/key?sub" -> "/key?sub"; "" when the resource names no bucket.
std::string BareResource(const std::string &resource) {
    if (resource.size() < 2 || resource[0] != '/') return "";
    size_t slash = resource.find('/', 1);
    if (slash == std::string::npos) return "";
    return resource.substr(slash);
}

}  // namespace

bool SameSecret(const std::string &a, const std::string &b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

AuthOutcome Refuse(int status, const std::string &code, const std::string &message) {
    AuthOutcome outcome;
    outcome.status = status;
    outcome.code = code;
    outcome.message = message;
    outcome.result = code;
    return outcome;
}

AuthOutcome RefuseFor(const std::string &key_id, int status, const std::string &code,
                      const std::string &message) {
    AuthOutcome outcome = Refuse(status, code, message);
    outcome.key_id = key_id;
    return outcome;
}

void RefuseMismatch(AuthOutcome *outcome) {
    outcome->status = 403;
    outcome->code = "SignatureDoesNotMatch";
    outcome->message =
        "The request signature we calculated does not match the signature you provided. Check "
        "your key and signing method.";
    outcome->result = outcome->code;
}

AuthOutcome CheckToken(const AuthConfig &config, const std::string &id, const HeaderList &headers,
                       const Query &query, const std::string &header,
                       const std::string &parameter) {
    std::string by_header = HeaderValue(headers, header);
    std::string by_query = query.Get(parameter);
    bool present = !by_header.empty() || !by_query.empty();
    if (!by_header.empty() && !by_query.empty())
        return RefuseFor(id, 400, "InvalidArgument",
                         "The security token is given both in the header and in the URL; give "
                         "it once.");
    const std::string &sent = by_header.empty() ? by_query : by_header;
    auto wanted = config.tokens.find(id);
    if (wanted == config.tokens.end()) {
        if (!present) return {};
        return RefuseFor(id, 403, "InvalidSecurityToken",
                         "The security token you provided is invalid: this access key takes "
                         "none.");
    }
    if (!present)
        return RefuseFor(id, 403, "InvalidSecurityToken",
                         "The access key id you provided is a temporary one and needs its "
                         "security token.");
    if (!SameSecret(sent, wanted->second))
        return RefuseFor(id, 403, "InvalidSecurityToken",
                         "The security token you provided is invalid.");
    return {};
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
    if (key == config.keys.end())
        return RefuseFor(id, 403, "InvalidAccessKeyId",
                         "The OSS Access Key Id you provided does not exist in our records.");
    AuthOutcome refused = scheme == AuthScheme::kOss
                              ? CheckToken(config, id, headers, resources.query,
                                           "x-oss-security-token", "security-token")
                              : CheckToken(config, id, headers, resources.query,
                                           "x-amz-security-token", "X-Amz-Security-Token");
    if (refused.status) return refused;

    std::string own_date =
        HeaderValue(headers, scheme == AuthScheme::kOss ? "x-oss-date" : "x-amz-date");
    std::string date = own_date.empty() ? HeaderValue(headers, "Date") : own_date;
    std::time_t when = 0;
    if (!ParseHttpDate(date, &when))
        return RefuseFor(id, 403, "AccessDenied", "Invalid date string: " + date);
    long skew = static_cast<long>(when > now ? when - now : now - when);
    if (skew > config.max_skew_seconds)
        return RefuseFor(
            id, 403, "RequestTimeTooSkewed",
            "The difference between the request time and the current time is too large.");

    const std::string &resource =
        scheme == AuthScheme::kOss ? resources.decoded : resources.as_sent;
    std::string to_sign = StringToSign(scheme, method, headers, resource);
    AuthOutcome outcome;
    outcome.resource = resource;
    outcome.key_id = id;
    outcome.string_to_sign = to_sign;
    bool match = SameSecret(HmacSha1Base64(key->second, to_sign), signature);
    if (!match && scheme == AuthScheme::kAws) {
        // Some S3 clients (rclone among them) sign a virtual-hosted request over
        // the bare path, without the bucket; accept that form for AWS only, so
        // they can be measured against this server.
        std::string bare = BareResource(resource);
        if (!bare.empty()) {
            std::string bare_to_sign = StringToSign(scheme, method, headers, bare);
            match = SameSecret(HmacSha1Base64(key->second, bare_to_sign), signature);
        }
    }
    if (!match) {
        RefuseMismatch(&outcome);
        return outcome;
    }
    outcome.result = "ok";
    return outcome;
}

AuthOutcome RefuseHmacSha1Disabled() {
    // As a bucket made after the HMAC-SHA1 signatures were withdrawn answers.
    return Refuse(403, "AccessDenied",
                  "This service accepts only V4 signatures (OSS4-HMAC-SHA256); HMAC-SHA1 "
                  "signatures are refused.");
}

bool PresignedV4(const Query &query) {
    return query.Has("x-oss-signature-version") || query.Has("x-oss-signature") ||
           query.Has("x-oss-credential");
}

bool PresignedV1(const Query &query) {
    return query.Has("OSSAccessKeyId") || query.Has("Signature");
}

}  // namespace

AuthOutcome AuthenticatePresignedV1(const AuthConfig &config, const std::string &method,
                                    const HeaderList &headers, const SignedResources &resources,
                                    std::time_t now) {
    if (!config.accept_v1) return RefuseHmacSha1Disabled();
    const Query &query = resources.query;
    for (const char *name : {"OSSAccessKeyId", "Expires", "Signature"})
        if (query.Get(name).empty())
            return Refuse(403, "AccessDenied",
                          std::string("The presigned address lacks its ") + name + " parameter.");
    std::string id = query.Get("OSSAccessKeyId");
    auto key = config.keys.find(id);
    if (key == config.keys.end())
        return RefuseFor(id, 403, "InvalidAccessKeyId",
                         "The OSS Access Key Id you provided does not exist in our records.");
    AuthOutcome outcome =
        CheckToken(config, id, headers, query, "x-oss-security-token", "security-token");
    if (outcome.status) return outcome;

    const std::string expires_text = query.Get("Expires");
    if (expires_text.size() > 18 ||
        expires_text.find_first_not_of("0123456789") != std::string::npos)
        return RefuseFor(id, 403, "AccessDenied", "Invalid Expires: a unix time is wanted.");
    std::time_t expires = static_cast<std::time_t>(std::strtoll(expires_text.c_str(), nullptr, 10));
    if (now > expires) {
        outcome = RefuseFor(id, 403, "AccessDenied", "Request has expired.");
        outcome.details = {{"Expires", FormatIsoDate(expires)}, {"ServerTime", FormatIsoDate(now)}};
        return outcome;
    }
    // The date line holds the Expires text as sent; the resource is the
    // decoded key with its sub-resources (security-token among them).
    outcome.resource = resources.decoded;
    outcome.key_id = id;
    outcome.string_to_sign =
        StringToSignWithDate(AuthScheme::kOss, method, headers, expires_text, resources.decoded);
    if (!SameSecret(HmacSha1Base64(key->second, outcome.string_to_sign), query.Get("Signature"))) {
        RefuseMismatch(&outcome);
        return outcome;
    }
    outcome.result = "ok";
    return outcome;
}

namespace {

bool TokenSent(const HeaderList &headers, const Query &query) {
    for (const char *header : {"x-oss-security-token", "x-amz-security-token"})
        if (!HeaderValue(headers, header).empty()) return true;
    for (const char *parameter : {"security-token", "x-oss-security-token", "X-Amz-Security-Token"})
        if (!query.Get(parameter).empty()) return true;
    return false;
}

// Authenticate but for the token flag, which every outcome sets alike.
AuthOutcome Check(const AuthConfig &config, const std::string &method, const HeaderList &headers,
                  const SignedResources &resources, bool anonymous_allowed, std::time_t now) {
    std::string authorization = HeaderValue(headers, "Authorization");
    if (authorization.empty()) {
        AuthOutcome outcome;
        if (PresignedV4(resources.query)) {
            outcome = AuthenticatePresignedV4(config, method, headers, resources, now);
            outcome.scheme = "presigned-v4";
        } else if (PresignedV1(resources.query)) {
            outcome = AuthenticatePresignedV1(config, method, headers, resources, now);
            outcome.scheme = "presigned-v1";
        } else if (anonymous_allowed) {
            outcome.result = "anonymous";
            outcome.scheme = "anonymous";
        } else {
            outcome = Refuse(403, "AccessDenied",
                             resources.bucket.empty()
                                 ? "Anonymous access is forbidden for this operation."
                                 : "You have no right to access this object because of bucket "
                                   "acl.");
            outcome.scheme = "anonymous";
        }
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
        outcome = RefuseHmacSha1Disabled();
    }
    outcome.scheme = scheme == AuthScheme::kOss ? "v1" : "aws";
    return outcome;
}

}  // namespace

AuthOutcome Authenticate(const AuthConfig &config, const std::string &method,
                         const HeaderList &headers, const SignedResources &resources,
                         bool anonymous_allowed, std::time_t now) {
    AuthOutcome outcome = Check(config, method, headers, resources, anonymous_allowed, now);
    outcome.token = TokenSent(headers, resources.query);
    return outcome;
}

}  // namespace osslocal
