// Authorization checks against a fixed clock, without a network.
#include "auth.h"

#include <gtest/gtest.h>

#include "support/test_fronts.h"

namespace osslocal {
namespace {

constexpr std::time_t kNow = 1175024202;  // Tue, 27 Mar 2007 19:36:42 GMT

HeaderList SignedHeaders(const std::string &scheme, const std::string &resource,
                         const std::string &secret = "secret") {
    std::string date = "Tue, 27 Mar 2007 19:36:42 GMT";
    return {{"Date", date},
            {"Authorization",
             scheme + " id:" + V1SignatureOver(secret, "GET", "", "", date, resource)}};
}

TEST(AuthTest, EachSchemeSignsItsOwnFormOfTheResource) {
    AuthConfig config;
    config.keys = {{"id", "secret"}};
    const SignedResources resources{"/b/a b+c", "/b/a%20b%2Bc", "b", "a b+c", {}};
    struct Case {
        const char *scheme;
        std::string signed_resource;
        std::string result;
    } cases[] = {{"OSS", "/b/a b+c", "ok"},
                 {"OSS", "/b/a%20b%2Bc", "SignatureDoesNotMatch"},
                 {"AWS", "/b/a%20b%2Bc", "ok"},
                 {"AWS", "/b/a b+c", "SignatureDoesNotMatch"}};
    for (const Case &c : cases) {
        AuthOutcome outcome = Authenticate(
            config, "GET", SignedHeaders(c.scheme, c.signed_resource), resources, false, kNow);
        EXPECT_EQ(outcome.result, c.result) << c.scheme << " " << c.signed_resource;
        EXPECT_EQ(outcome.key_id, "id");
    }
}

TEST(AuthTest, RefusalsCarryStatusAndCode) {
    AuthConfig config;
    config.keys = {{"id", "secret"}};
    const SignedResources resources{"/b/", "/b/", "b", "", {}};
    struct Case {
        const char *name;
        HeaderList headers;
        bool anonymous_allowed;
        int status;
        std::string code;
    } cases[] = {
        {"no authorization, write", {}, false, 403, "AccessDenied"},
        {"no authorization, read", {}, true, 0, ""},
        {"unknown scheme",
         {{"Authorization", "Bearer x"}, {"Date", "Tue, 27 Mar 2007 19:36:42 GMT"}},
         false,
         400,
         "InvalidArgument"},
        {"no colon", {{"Authorization", "OSS idsig"}}, false, 400, "InvalidArgument"},
        {"unknown id", {{"Authorization", "OSS other:sig"}}, false, 403, "InvalidAccessKeyId"},
        {"no date", {{"Authorization", "OSS id:sig"}}, false, 403, "AccessDenied"},
        {"wrong secret", SignedHeaders("OSS", "/b/", "nope"), false, 403, "SignatureDoesNotMatch"},
    };
    for (const Case &c : cases) {
        AuthOutcome outcome =
            Authenticate(config, "GET", c.headers, resources, c.anonymous_allowed, kNow);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.code, c.code) << c.name;
    }
    EXPECT_EQ(Authenticate(config, "GET", {}, resources, true, kNow).result, "anonymous");
}

TEST(AuthTest, ClockSkewLimitIsInclusive) {
    AuthConfig config;
    config.keys = {{"id", "secret"}};
    config.max_skew_seconds = 900;
    const SignedResources resources{"/b/", "/b/", "b", "", {}};
    EXPECT_EQ(Authenticate(config, "GET", SignedHeaders("OSS", "/b/"), resources, false, kNow + 900)
                  .result,
              "ok");
    EXPECT_EQ(Authenticate(config, "GET", SignedHeaders("OSS", "/b/"), resources, false, kNow - 901)
                  .result,
              "RequestTimeTooSkewed");
}

// Two requests signed by hand: the signatures come from the openssl command
// line (HMAC-SHA256 key chain "aliyun_v4SECRET", 20251201, cn-hangzhou, oss,
// aliyun_v4_request, over the string to sign of the canonical request).
constexpr std::time_t kV4Now = 1764577815;  // 2025-12-01 08:30:15 UTC
const char kListingSignature[] = "93bc75d0fbf2f75fb51bec22b8fb3aafb51d29fc7b2cc14bfca9df45005f6190";
const char kPutSignature[] = "c8058900ac11f471be2723aa1b2a6ab6eacd1dce9e937e09d6d65fbdfd8aa945";

std::string V4Header(const std::string &signature, const std::string &day = "20251201",
                     const std::string &region = "cn-hangzhou", const char *separator = ",") {
    return "OSS4-HMAC-SHA256 Credential=AKID/" + day + "/" + region + "/oss/aliyun_v4_request" +
           separator + "Signature=" + signature;
}

HeaderList ListingHeaders(const std::string &authorization) {
    return {{"Authorization", authorization},
            {"Content-Length", "0"},
            {"Content-Type", "application/octet-stream"},
            {"Date", "Mon, 01 Dec 2025 08:30:15 GMT"},
            {"x-oss-content-sha256", "UNSIGNED-PAYLOAD"},
            {"x-oss-date", "20251201T083015Z"},
            {"Host", "b.oss-cn-hangzhou.aliyuncs.com"}};
}

SignedResources ListingResources() {
    SignedResources resources{"/b/", "/b/", "b", "", {}};
    resources.query.params = {{"max-keys", "100"}, {"prefix", "photos/2026/"}, {"delimiter", "/"}};
    return resources;
}

AuthConfig V4Config() {
    AuthConfig config;
    config.keys = {{"AKID", "SECRET"}};
    config.region = "cn-hangzhou";
    return config;
}

TEST(AuthV4Test, AcceptsRequestsSignedByTheReferenceComputation) {
    AuthOutcome listing =
        Authenticate(V4Config(), "GET", ListingHeaders(V4Header(kListingSignature)),
                     ListingResources(), false, kV4Now);
    EXPECT_EQ(listing.result, "ok") << listing.message << "\n" << listing.canonical_request;
    EXPECT_EQ(listing.scheme, "v4");

    HeaderList put = {{"Authorization", V4Header(kPutSignature, "20251201", "cn-hangzhou", ", ")},
                      {"Content-Length", "5"},
                      {"Content-MD5", "XUFAKrxLKna5cZ2REBfFkg=="},
                      {"Content-Type", "text/plain"},
                      {"x-oss-date", "20251201T083015Z"},
                      {"x-oss-content-sha256", "UNSIGNED-PAYLOAD"}};
    SignedResources key{"/b/a b+c#d?e&f%g.txt", "", "b", "a b+c#d?e&f%g.txt", {}};
    AuthOutcome outcome = Authenticate(V4Config(), "PUT", put, key, false, kV4Now);
    EXPECT_EQ(outcome.result, "ok") << outcome.message << "\n" << outcome.canonical_request;
}

TEST(AuthV4Test, RefusalsCarryStatusCodeAndReason) {
    struct Case {
        const char *name;
        AuthConfig config;
        HeaderList headers;
        std::time_t now;
        int status;
        std::string code;
        std::string message_part;
    };
    AuthConfig beijing = V4Config();
    beijing.region = "cn-beijing";
    AuthConfig v1_only = V4Config();
    v1_only.accept_v4 = false;
    AuthConfig other_secret = V4Config();
    other_secret.keys["AKID"] = "OTHER";
    HeaderList no_payload = ListingHeaders(V4Header(kListingSignature));
    no_payload.erase(no_payload.begin() + 4);
    Case cases[] = {
        {"region of another service", beijing, ListingHeaders(V4Header(kListingSignature)), kV4Now,
         403, "AccessDenied", "signed for cn-hangzhou, this service answers for cn-beijing"},
        {"v4 not accepted", v1_only, ListingHeaders(V4Header(kListingSignature)), kV4Now, 403,
         "AccessDenied", "V4 signatures are refused"},
        {"wrong secret", other_secret, ListingHeaders(V4Header(kListingSignature)), kV4Now, 403,
         "SignatureDoesNotMatch", ""},
        {"tampered signature", V4Config(), ListingHeaders(V4Header(std::string(64, '0'))), kV4Now,
         403, "SignatureDoesNotMatch", ""},
        {"16 minutes late", V4Config(), ListingHeaders(V4Header(kListingSignature)),
         kV4Now + 16 * 60, 403, "RequestTimeTooSkewed", ""},
        {"scope of another day", V4Config(),
         ListingHeaders(V4Header(kListingSignature, "20251130")), kV4Now, 403, "AccessDenied",
         "credential scope"},
        {"no payload header", V4Config(), no_payload, kV4Now, 400, "InvalidArgument",
         "x-oss-content-sha256"},
        {"no signature", V4Config(),
         ListingHeaders(
             "OSS4-HMAC-SHA256 Credential=AKID/20251201/cn-hangzhou/oss/aliyun_v4_request"),
         kV4Now, 400, "InvalidArgument", ""},
        {"unknown id", V4Config(),
         ListingHeaders(
             "OSS4-HMAC-SHA256 Credential=NOBODY/20251201/cn-hangzhou/oss/aliyun_v4_request,"
             "Signature=" +
             std::string(kListingSignature)),
         kV4Now, 403, "InvalidAccessKeyId", ""},
    };
    for (const Case &c : cases) {
        AuthOutcome outcome =
            Authenticate(c.config, "GET", c.headers, ListingResources(), false, c.now);
        EXPECT_EQ(outcome.status, c.status) << c.name;
        EXPECT_EQ(outcome.code, c.code) << c.name;
        EXPECT_NE(outcome.message.find(c.message_part), std::string::npos)
            << c.name << ": " << outcome.message;
        EXPECT_EQ(outcome.scheme, "v4") << c.name;
    }
}

TEST(AuthV4Test, HmacSha1IsRefusedWhereOnlyV4IsAccepted) {
    AuthConfig config;
    config.keys = {{"id", "secret"}};
    config.accept_v1 = false;
    const SignedResources resources{"/b/", "/b/", "b", "", {}};
    for (const char *scheme : {"OSS", "AWS"}) {
        AuthOutcome outcome =
            Authenticate(config, "GET", SignedHeaders(scheme, "/b/"), resources, false, kNow);
        EXPECT_EQ(outcome.status, 403) << scheme;
        EXPECT_EQ(outcome.code, "AccessDenied") << scheme;
        EXPECT_NE(outcome.message.find("only V4"), std::string::npos) << scheme;
    }
    EXPECT_EQ(
        Authenticate(config, "GET", SignedHeaders("OSS", "/b/"), resources, false, kNow).scheme,
        "v1");
    EXPECT_EQ(
        Authenticate(config, "GET", SignedHeaders("AWS", "/b/"), resources, false, kNow).scheme,
        "aws");
}

// Presigned addresses against a fixed clock, signed here over hand-written
// canonical requests and strings to sign.
struct PresignedV4Case {
    std::string date_time = "20251201T083015Z";
    std::string expires = "60";
    std::string token;  // "" none
};

const char kObjectUri[] = "/b/a%20b.txt";

std::string PresignedV4Query(const PresignedV4Case &c) {
    std::string query = "x-oss-credential=AKID%2F" + c.date_time.substr(0, 8) +
                        "%2Fcn-hangzhou%2Foss%2Faliyun_v4_request&x-oss-date=" + c.date_time +
                        "&x-oss-expires=" + c.expires;
    if (!c.token.empty()) query += "&x-oss-security-token=" + c.token;
    return query + "&x-oss-signature-version=OSS4-HMAC-SHA256";
}

SignedResources PresignedV4Resources(const PresignedV4Case &c, const std::string &signature) {
    SignedResources resources{"/b/a b.txt", "/b/a%20b.txt", "b", "a b.txt", {}};
    resources.query.params = {{"x-oss-signature-version", "OSS4-HMAC-SHA256"},
                              {"x-oss-credential", "AKID/" + c.date_time.substr(0, 8) +
                                                       "/cn-hangzhou/oss/aliyun_v4_request"},
                              {"x-oss-date", c.date_time},
                              {"x-oss-expires", c.expires}};
    if (!c.token.empty()) resources.query.params.emplace_back("x-oss-security-token", c.token);
    resources.query.params.emplace_back("x-oss-signature", signature);
    return resources;
}

AuthOutcome CheckPresignedV4(const PresignedV4Case &c, std::time_t now,
                             const AuthConfig &config = V4Config()) {
    std::string canonical =
        "GET\n" + std::string(kObjectUri) + "\n" + PresignedV4Query(c) + "\n\n\nUNSIGNED-PAYLOAD";
    std::string signature = V4SignatureOver("SECRET", "cn-hangzhou", c.date_time, canonical);
    return Authenticate(config, "GET", {}, PresignedV4Resources(c, signature), false, now);
}

TEST(PresignedV4Test, ServerBuildsTheHandWrittenCanonicalRequest) {
    AuthConfig with_token = V4Config();
    with_token.tokens = {{"AKID", "TOKEN"}};
    PresignedV4Case plain, tokened;
    tokened.token = "TOKEN";
    for (const auto &c : {std::make_pair(plain, V4Config()), std::make_pair(tokened, with_token)}) {
        AuthOutcome refused =
            Authenticate(c.second, "GET", {}, PresignedV4Resources(c.first, std::string(64, '0')),
                         false, kV4Now);
        EXPECT_EQ(refused.code, "SignatureDoesNotMatch") << c.first.token;
        const std::string canonical =
            "GET\n/b/a%20b.txt\n" + PresignedV4Query(c.first) + "\n\n\nUNSIGNED-PAYLOAD";
        EXPECT_EQ(refused.canonical_request, canonical);
        EXPECT_EQ(refused.string_to_sign,
                  V4StringToSign("20251201T083015Z", "20251201/cn-hangzhou/oss/aliyun_v4_request",
                                 canonical));
        AuthOutcome accepted = CheckPresignedV4(c.first, kV4Now, c.second);
        EXPECT_EQ(accepted.result, "ok") << accepted.message;
        EXPECT_EQ(accepted.scheme, "presigned-v4");
        EXPECT_EQ(accepted.token, !c.first.token.empty());
    }
}

TEST(PresignedV4Test, LifeAndClockLimitsAreInclusive) {
    PresignedV4Case week, over_a_week, none;
    week.expires = "604800";
    over_a_week.expires = "604801";
    none.expires = "0";
    struct Case {
        const char *name;
        PresignedV4Case address;
        std::time_t now;
        std::string result;
    } cases[] = {
        {"last second of its life", {}, kV4Now + 60, "ok"},
        {"one second later", {}, kV4Now + 61, "AccessDenied"},
        {"dated 15 minutes ahead", {}, kV4Now - 900, "ok"},
        {"dated 15 minutes and a second ahead", {}, kV4Now - 901, "AccessDenied"},
        {"a week's life", week, kV4Now, "ok"},
        {"more than a week", over_a_week, kV4Now, "AccessDenied"},
        {"no life at all", none, kV4Now, "AccessDenied"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckPresignedV4(c.address, c.now).result, c.result) << c.name;
}

TEST(PresignedV1Test, SignsExpiresAndTheResourceWithItsToken) {
    AuthConfig config;
    config.keys = {{"id", "secret"}, {"sts", "sts-secret"}};
    config.tokens = {{"sts", "TOK"}};
    auto check = [&](const std::string &id, const std::string &secret, const std::string &token,
                     std::time_t now) {
        Query query;
        query.params = {{"OSSAccessKeyId", id}, {"Expires", "1175024202"}};
        std::string resource = "/b/a b.txt";
        if (!token.empty()) resource += "?security-token=" + token;
        query.params.emplace_back("Signature",
                                  V1SignatureOver(secret, "GET", "", "", "1175024202", resource));
        if (!token.empty()) query.params.emplace_back("security-token", token);
        SignedResources resources{CanonicalResource("b", "/a b.txt", query), "", "b", "a b.txt",
                                  query};
        return Authenticate(config, "GET", {}, resources, false, now);
    };
    struct Case {
        const char *name;
        std::string id, secret, token;
        std::time_t now;
        std::string result;
    } cases[] = {
        {"at its Expires", "id", "secret", "", kNow, "ok"},
        {"a second after", "id", "secret", "", kNow + 1, "AccessDenied"},
        {"temporary key with its token", "sts", "sts-secret", "TOK", kNow, "ok"},
        {"temporary key without it", "sts", "sts-secret", "", kNow, "InvalidSecurityToken"},
        {"another secret", "id", "other", "", kNow, "SignatureDoesNotMatch"},
    };
    for (const Case &c : cases) {
        AuthOutcome outcome = check(c.id, c.secret, c.token, c.now);
        EXPECT_EQ(outcome.result, c.result) << c.name << ": " << outcome.message;
        EXPECT_EQ(outcome.scheme, "presigned-v1") << c.name;
        EXPECT_EQ(outcome.token, !c.token.empty()) << c.name;
    }
}

}  // namespace
}  // namespace osslocal
