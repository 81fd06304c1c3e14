// A request description as the wire and the signers see it: the target and
// address are written from its fields alone, and each signer reads the same
// fields (the V1 resource only the flagged sub-resources, sorted; V4 every
// parameter).
#include "http/request.h"

#include <string>

#include <gtest/gtest.h>

#include "common/service_settings.h"
#include "http/request_head.h"
#include "http/signature.h"
#include "http/signature_v4.h"
#include "http/signer.h"

namespace {

HttpRequest Request(const std::string &bucket, const std::string &key,
                    std::vector<QueryParameter> query = {}) {
    HttpRequest request;
    request.bucket = bucket;
    request.key = key;
    request.query = std::move(query);
    return request;
}

TEST(RequestTarget, EncodesKeyAndParametersFromTheRawBytes) {
    struct Case {
        HttpRequest request;
        std::string target, address;
    } cases[] = {
        {Request("", ""), "/", "https://oss.test"},
        {Request("b", ""), "/", "https://b.oss.test/"},
        // Folders stay path segments; everything else that means something
        // in an address is escaped, so a key can never reach the query.
        {Request("b", "docs/a b?#&%+.txt"), "/docs/a%20b%3F%23%26%25%2B.txt",
         "https://b.oss.test/docs/a%20b%3F%23%26%25%2B.txt"},
        {Request("b", "\xe4\xb8\xad"), "/%E4%B8%AD", "https://b.oss.test/%E4%B8%AD"},
        // Parameters in their order; a bare name has no "="; an empty value has.
        {Request("b", "k", {{"uploads", "", false, true}}), "/k?uploads",
         "https://b.oss.test/k?uploads"},
        {Request("b", "", {{"max-keys", "100"}, {"prefix", "a/&b="}, {"delimiter", ""}}),
         "/?max-keys=100&prefix=a%2F%26b%3D&delimiter=",
         "https://b.oss.test/?max-keys=100&prefix=a%2F%26b%3D&delimiter="},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RequestTarget(c.request), c.target) << c.target;
        EXPECT_EQ(RequestAddress(c.request, "oss.test"), c.address) << c.target;
    }
}

TEST(CanonicalResource, SignsTheRawKeyAndOnlyFlaggedSubResourcesSortedByName) {
    struct Case {
        HttpRequest request;
        std::string resource;
    } cases[] = {
        {Request("", ""), "/"},
        {Request("b", ""), "/b/"},
        {Request("b", "a b/\xe4\xb8\xad"), "/b/a b/\xe4\xb8\xad"},
        {Request("b", "k", {{"uploadId", "x+y", true, true}, {"partNumber", "2", true, true}}),
         "/b/k?partNumber=2&uploadId=x+y"},
        {Request("b", "", {{"max-keys", "100"}, {"delete", "", false, true}, {"prefix", "p"}}),
         "/b/?delete"},
        // Not flagged, not signed, whatever its name.
        {Request("b", "k", {{"uploads", ""}}), "/b/k"},
    };
    for (const Case &c : cases) EXPECT_EQ(CanonicalResource(c.request), c.resource) << c.resource;
}

TEST(MakeSigner, EachVersionAddsItsOwnHeadersForOneInstant) {
    HttpRequest request = Request("b", "k", {{"uploads", "", false, true}});
    request.verb = "POST";
    const std::time_t now = 1764577815;  // Mon, 01 Dec 2025 08:30:15 GMT
    HeaderMap headers = RequestHeaders("", 0, "", now);

    HeaderMap v1 =
        MakeSigner(SignatureVersion::V1, "", "AKID", "SECRET")->SignHeaders(request, headers, now);
    ASSERT_EQ(v1.size(), 1u);
    EXPECT_EQ(v1["Authorization"],
              "OSS AKID:" + HmacSha1Base64("SECRET",
                                           "POST\n\napplication/octet-stream\n"
                                           "Mon, 01 Dec 2025 08:30:15 GMT\n/b/k?uploads"));

    HeaderMap v4 = MakeSigner(SignatureVersion::V4, "cn-hangzhou", "AKID", "SECRET")
                       ->SignHeaders(request, headers, now);
    EXPECT_EQ(v4["x-oss-date"], "20251201T083015Z");
    EXPECT_EQ(v4["x-oss-content-sha256"], "UNSIGNED-PAYLOAD");
    EXPECT_EQ(v4["Authorization"].rfind(
                  "OSS4-HMAC-SHA256 Credential=AKID/20251201/cn-hangzhou/oss/aliyun_v4_request,"
                  "Signature=",
                  0),
              0u);
    // An extra x-oss- header of the request is signed by both schemes.
    HttpRequest withToken = request;
    withToken.headers["x-oss-security-token"] = "token";
    HeaderMap tokenHeaders = headers;
    tokenHeaders.insert(withToken.headers.begin(), withToken.headers.end());
    EXPECT_NE(MakeSigner(SignatureVersion::V1, "", "AKID", "SECRET")
                  ->SignHeaders(withToken, tokenHeaders, now)["Authorization"],
              v1["Authorization"]);
    EXPECT_NE(MakeSigner(SignatureVersion::V4, "cn-hangzhou", "AKID", "SECRET")
                  ->SignHeaders(withToken, tokenHeaders, now)["Authorization"],
              v4["Authorization"]);
}

TEST(MakeSigner, EachVersionSendsTheLoginsTokenWithEveryRequest) {
    HttpRequest request = Request("b", "k");
    const std::time_t now = 1764577815;
    HeaderMap headers = RequestHeaders("", 0, "", now);
    for (SignatureVersion version : {SignatureVersion::V1, SignatureVersion::V4}) {
        std::shared_ptr<const CSigner> signer =
            MakeSigner(version, "cn-hangzhou", "AKID", "SECRET", "tok");
        EXPECT_EQ(signer->SignHeaders(request, headers, now)["x-oss-security-token"], "tok");
        std::string address = PresignedAddress(*signer, request, "oss.test", now, 60);
        EXPECT_NE(address.find(version == SignatureVersion::V1 ? "&security-token=tok"
                                                               : "&x-oss-security-token=tok&"),
                  std::string::npos)
            << address;
    }
}

TEST(BuildRequestHead, SendsTheRequestsOwnHeadersInKeyOrder) {
    HttpRequest request = Request("b", "k");
    request.headers["x-oss-security-token"] = "token";
    CSignerV1 signer("AKID", "SECRET");
    std::string head =
        BuildRequestHead(request, RequestTarget(request), signer, "b.oss.test", 0, "", 1764577815);
    EXPECT_NE(head.find("\r\nDate: Mon, 01 Dec 2025 08:30:15 GMT\r\n"
                        "x-oss-security-token: token\r\nHost: b.oss.test\r\n\r\n"),
              std::string::npos)
        << head;
}

}  // namespace
