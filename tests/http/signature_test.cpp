#include "http/signature.h"

#include <string>

#include <gtest/gtest.h>

#include "common/object_urls.h"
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

// Presigned V1 addresses made at 1764577815 for 3600 seconds (Expires
// 1764581415), key pair AKID/SECRET, token "CAIS+tok/en==" where one is
// given. Signatures from `printf '<string to sign>' | openssl dgst -sha1 -hmac
// SECRET -binary | base64`; the address carries them percent-encoded.
TEST(V1Presign, SignsExpiryAndResourceWithTheTokenAsSubResource) {
    const std::string endpoint = "oss-cn-hangzhou.aliyuncs.com";
    const char token[] = "CAIS+tok/en==";
    struct Case {
        std::string key, path;
        bool token;
        std::string stringToSign, signature, inAddress;
    } cases[] = {
        {"a b.txt", "/a%20b.txt", false, "GET\n\n\n1764581415\n/b/a b.txt",
         "DzIpusXvi9gqldrMMER3Xt7eXgw=",
         "DzIpusXvi9gqldrMMER3Xt7eXgw%3D"},
        {"a+b.txt", "/a%2Bb.txt", true,
         "GET\n\n\n1764581415\n/b/a+b.txt?security-token=CAIS+tok/en==",
         "OtC8dWt72KmkkjzKgJRUnKNljVo=",
         "OtC8dWt72KmkkjzKgJRUnKNljVo%3D"},
        {"100%.txt", "/100%25.txt", false, "GET\n\n\n1764581415\n/b/100%.txt",
         "PqyKOE+db63ygfMBbm+LRtbYDY0=",
         "PqyKOE%2Bdb63ygfMBbm%2BLRtbYDY0%3D"},
        {"q?x.txt", "/q%3Fx.txt", true,
         "GET\n\n\n1764581415\n/b/q?x.txt?security-token=CAIS+tok/en==",
         "xSmcdVGeoOfj1RSCCGzXtBoErFw=",
         "xSmcdVGeoOfj1RSCCGzXtBoErFw%3D"},
        {"a#b.txt", "/a%23b.txt", false, "GET\n\n\n1764581415\n/b/a#b.txt",
         "u44BXe8lxd7Io7/cucAXUVtsMC8=",
         "u44BXe8lxd7Io7%2FcucAXUVtsMC8%3D"},
        {"\xe6\x96\x87\xe4\xbb\xb6/\xe9\x9b\xaa.txt", "/%E6%96%87%E4%BB%B6/%E9%9B%AA.txt", true,
         "GET\n\n\n1764581415\n/b/\xe6\x96\x87\xe4\xbb\xb6/\xe9\x9b\xaa.txt"
         "?security-token=CAIS+tok/en==",
         "c7vtSkv1Ub5HUVnaDHSe6dU/Y68=",
         "c7vtSkv1Ub5HUVnaDHSe6dU%2FY68%3D"},
    };
    const std::string id = "AKID", secret = "SECRET";
    for (const Case &c : cases) {
        HttpRequest request;
        request.bucket = "b";
        request.key = c.key;
        V1Presigned presigned =
            V1Presign(request, Credentials{id, secret}, c.token ? token : "", 1764577815, 3600);
        EXPECT_EQ(presigned.stringToSign, c.stringToSign) << c.key;
        EXPECT_EQ(HmacSha1Base64(secret, c.stringToSign), c.signature) << c.key;

        CSignerV1 signer(id, secret, c.token ? token : "");
        EXPECT_EQ(PresignedAddress(signer, request, endpoint, 1764577815, 3600),
                  "https://b." + endpoint + c.path +
                      "?OSSAccessKeyId=AKID&Expires=1764581415&Signature=" + c.inAddress +
                      (c.token ? "&security-token=CAIS%2Btok%2Fen%3D%3D" : ""))
            << c.key;
    }
}

TEST(CSignerV1, SignsTheSecurityTokenAsAnOssHeader) {
    // Reference from the string to sign "GET\n\napplication/octet-stream\n"
    // "Mon, 01 Dec 2025 08:30:15 GMT\nx-oss-security-token:CAIS+tok/en==\n/b/k".
    HttpRequest request;
    request.bucket = "b";
    request.key = "k";
    HeaderMap headers{{"Content-Length", "0"},
                      {"Content-Type", "application/octet-stream"},
                      {"Date", "Mon, 01 Dec 2025 08:30:15 GMT"}};
    HeaderMap added = CSignerV1("AKID", "SECRET", "CAIS+tok/en==").SignHeaders(request, headers, 0);
    EXPECT_EQ(added, (HeaderMap{{"Authorization", "OSS AKID:D3B5iScCWArRn726A5aopgdSuLM="},
                                {"x-oss-security-token", "CAIS+tok/en=="}}));
    EXPECT_EQ(CSignerV1("AKID", "SECRET").SignHeaders(request, headers, 0).size(), 1u);
}

}  // namespace
