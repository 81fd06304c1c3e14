#include "http/signature.h"

#include <string>

#include <gtest/gtest.h>

#include "support/test_fronts.h"

namespace {

std::string Repeat(const std::string &text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string B64(const std::string &bytes) {
    return Base64Encode(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

TEST(Base64Encode, PadsAndBreaksLinesAfterEvery76CharactersOfFullGroups) {
    struct Case {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
        // 57 bytes are exactly 76 characters: the break follows them.
        {std::string(57, 'a'), Repeat("YWFh", 19) + "\r\n"},
        // 100 bytes: one break after 76 characters, the tail is not broken.
        {std::string(100, 'a'), Repeat("YWFh", 19) + "\r\n" + Repeat("YWFh", 14) + "YQ=="},
    };
    for (const Case &c : cases) EXPECT_EQ(B64(c.bytes), c.expected) << c.bytes.size() << " bytes";
}

TEST(Digests, Md5AndHmacSha1MatchReferenceValues) {
    // Reference values from `openssl dgst -md5|-sha1 -hmac key -binary | base64`.
    EXPECT_EQ(Md5Base64("hello", 5), "XUFAKrxLKna5cZ2REBfFkg==");
    EXPECT_EQ(Md5Base64("", 0), "1B2M2Y8AsgTpgAmY7PhCfg==");
    EXPECT_EQ(HmacSha1Base64("key", "The quick brown fox"), "Ivngd6POvQkkgVT4XZpWx5lB/ZY=");

    Md5Digest pieces;
    ASSERT_TRUE(pieces.Update("hel", 3));
    ASSERT_TRUE(pieces.Update("lo", 2));
    EXPECT_EQ(pieces.FinalBase64(), "XUFAKrxLKna5cZ2REBfFkg==");
}

TEST(GmtDate, FormatsUtcWithEnglishNamesAndTwoDigitFields) {
    EXPECT_EQ(GmtDate(1132253398), "Thu, 17 Nov 2005 18:49:58 GMT");
    EXPECT_EQ(GmtDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(GmtDate(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
}

TEST(CanonicalResource, NamesBucketAndKeepsOnlySubResourcesInFixedOrder) {
    const std::string endpoint = DefaultEndpoint();
    struct Case {
        std::string host;
        std::string target;
        std::string expected;
    } cases[] = {
        {"b." + endpoint, "", "/b/"},
        {"b." + endpoint, "/", "/b/"},
        {"b." + endpoint, "/?max-keys=100&prefix=a%2F&delimiter=%2F", "/b/"},
        {"b." + endpoint, "/k?uploads", "/b/k?uploads"},
        {"b." + endpoint, "/k?partNumber=2&uploadId=u1", "/b/k?partNumber=2&uploadId=u1"},
        // Fixed order whatever the order in the address.
        {"b." + endpoint, "/k?uploadId=u1&partNumber=2", "/b/k?partNumber=2&uploadId=u1"},
        {"b." + endpoint, "/?delete", "/b/?delete"},
        {"b." + endpoint, "/k?acl", "/b/k?acl"},
        // Path and sub-resource values are signed decoded.
        {"b." + endpoint, "/a%20b/%E4%B8%AD?uploadId=x%2By", "/b/a b/\xe4\xb8\xad?uploadId=x+y"},
        {"b." + endpoint, "/100%", "/b/100%"},
        // The service's own hosts sign no bucket.
        {endpoint, "/", "/"},
        {"oss.example.com", "/", "/"},
        {"oss-internal.example.com", "/", "/"},
        // A host without a dot is taken whole as the bucket.
        {"bucket", "/k", "/bucket/k"},
        // A port never reaches the signed resource.
        {"b." + endpoint + ":8080", "/k", "/b/k"},
        {endpoint + ":8080", "/", "/"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CanonicalResource(c.host, c.target, endpoint), c.expected)
            << c.host << " " << c.target;
    }
}

TEST(CanonicalResource, ARegionalEndpointIsTheServiceItself) {
    const std::string endpoint = "oss-cn-hangzhou.aliyuncs.com";
    EXPECT_EQ(CanonicalResource(endpoint, "/", endpoint), "/");
    EXPECT_EQ(CanonicalResource("b." + endpoint, "/k?uploads", endpoint), "/b/k?uploads");
}

TEST(MakeSignature, SignsLowerCasedOssHeadersBeforeTheResource) {
    const std::string id = "AKID", secret = "SECRET";
    Credentials credentials{id, secret};
    HeaderMap headers{{"Content-Type", "application/octet-stream"},
                      {"Date", "Thu, 17 Nov 2005 18:49:58 GMT"}};
    EXPECT_EQ(MakeSignature(headers, credentials, "GET", "", "/b/"),
              "W4+HpFxUMMFwEa/2+rVYZ3fi1Ew=");

    headers["X-OSS-Meta-A"] = "1";
    EXPECT_EQ(MakeSignature(headers, credentials, "GET", "", "/b/"),
              HmacSha1Base64("SECRET",
                             "GET\n\napplication/octet-stream\nThu, 17 Nov 2005 18:49:58 GMT\n"
                             "x-oss-meta-a:1\n/b/"));
}

const char kDate[] = "Thu, 17 Nov 2005 18:49:58 GMT";

TEST(BuildRequestHead, ListingOfTheWorkedExample) {
    std::string host = "b." + DefaultEndpoint();
    EXPECT_EQ(BuildRequestHead({"AKID", "SECRET"}, DefaultEndpoint(), "GET", host, "/?max-keys=100",
                               "", 0, "", kDate),
              "GET /?max-keys=100 HTTP/1.1\r\n"
              "Authorization: OSS AKID:W4+HpFxUMMFwEa/2+rVYZ3fi1Ew=\r\n"
              "Content-Length: 0\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Date: Thu, 17 Nov 2005 18:49:58 GMT\r\n"
              "Host: " +
                  host + "\r\n\r\n");
}

TEST(BuildRequestHead, HeadsForEachVerbWithReferenceSignatures) {
    // Signatures from `printf '<string to sign>' | openssl dgst -sha1 -hmac SECRET -binary |
    // base64`.
    std::string host = "b." + DefaultEndpoint();
    struct Case {
        std::string method, target, contentType, md5;
        std::uint64_t length;
        std::string expected;
    } cases[] = {
        {"PUT", "/k", "image/png", "XUFAKrxLKna5cZ2REBfFkg==", 5,
         "PUT /k HTTP/1.1\r\n"
         "Authorization: OSS AKID:0GlTUBYaC8f8XYMWsZXT6whAk90=\r\n"
         "Content-Length: 5\r\n"
         "Content-Md5: XUFAKrxLKna5cZ2REBfFkg==\r\n"
         "Content-Type: image/png\r\n"
         "Date: Thu, 17 Nov 2005 18:49:58 GMT\r\n"},
        {"POST", "/k?uploads", "", "", 0,
         "POST /k?uploads HTTP/1.1\r\n"
         "Authorization: OSS AKID:wV5/yuZTthYxFSkPEtxQG5QKisE=\r\n"
         "Content-Length: 0\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Date: Thu, 17 Nov 2005 18:49:58 GMT\r\n"},
        {"DELETE", "/a%20b", "", "", 0,
         "DELETE /a%20b HTTP/1.1\r\n"
         "Authorization: OSS AKID:kwTMrt3jiJ9CLddmpDctP5lkKgs=\r\n"
         "Content-Length: 0\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Date: Thu, 17 Nov 2005 18:49:58 GMT\r\n"},
        {"PUT", "/k?partNumber=2&uploadId=x%2B", "", "", 0,
         "PUT /k?partNumber=2&uploadId=x%2B HTTP/1.1\r\n"
         "Authorization: OSS AKID:vPisukyhgawDF2dbMCB/EJIfXwk=\r\n"
         "Content-Length: 0\r\n"
         "Content-Type: application/octet-stream\r\n"
         "Date: Thu, 17 Nov 2005 18:49:58 GMT\r\n"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BuildRequestHead({"AKID", "SECRET"}, DefaultEndpoint(), c.method, host, c.target,
                                   c.contentType, c.length, c.md5, kDate),
                  c.expected + "Host: " + host + "\r\n\r\n");
    }
}

TEST(BuildRequestHead, ServiceHostWithEmptyPathSignsSlashAndKeepsPortInHostLine) {
    std::string host = DefaultEndpoint() + ":8443";
    EXPECT_EQ(
        BuildRequestHead({"AKID", "SECRET"}, DefaultEndpoint(), "GET", host, "", "", 0, "", kDate),
        "GET / HTTP/1.1\r\n"
        "Authorization: OSS AKID:BydzIRNqibpitH5tbRCz06g+RoM=\r\n"
        "Content-Length: 0\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Date: Thu, 17 Nov 2005 18:49:58 GMT\r\n"
        "Host: " +
            host + "\r\n\r\n");
}

}  // namespace
