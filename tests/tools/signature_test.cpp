// The server's signing pieces: canonical resource, string to sign, HMAC.
#include "signature.h"

#include <gtest/gtest.h>

#include "url.h"

namespace osslocal {
namespace {

TEST(SignatureTest, ReproducesPublishedS3Example) {
    EXPECT_EQ(
        HmacSha1Base64("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
                       "GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\n/johnsmith/photos/puppy.jpg"),
        "bWq2s1WEIj+Ydj0vQ697zp+IXMU=");
}

TEST(SignatureTest, ExampleRequestBuildsTheSameStringToSign) {
    HeaderList headers = {{"Host", "johnsmith.s3.amazonaws.com"},
                          {"Date", "Tue, 27 Mar 2007 19:36:42 +0000"}};
    Target target = ParseTarget("/photos/puppy.jpg");
    std::string resource = CanonicalResource("johnsmith", target.path, target.query);
    EXPECT_EQ(StringToSign(AuthScheme::kAws, "GET", headers, resource),
              "GET\n\n\nTue, 27 Mar 2007 19:36:42 +0000\n/johnsmith/photos/puppy.jpg");
}

TEST(SignatureTest, CanonicalResourceKeepsOnlySubResourcesInByteOrder) {
    struct Case {
        std::string bucket, target, resource;
    } cases[] = {
        {"", "/", "/"},
        {"b", "/", "/b/"},
        {"b", "/?max-keys=100&prefix=a/&delimiter=/&marker=x", "/b/"},
        {"b", "/k?uploads", "/b/k?uploads"},
        {"b", "/k?uploadId=U1&partNumber=2", "/b/k?partNumber=2&uploadId=U1"},
        {"b", "/k?partNumber=2&uploadId=U1", "/b/k?partNumber=2&uploadId=U1"},
        {"b", "/?delete", "/b/?delete"},
        {"b", "/?acl", "/b/?acl"},
        {"b", "/a%20b%2Bc%23d%25e", "/b/a b+c#d%e"},
        {"b", "/%E4%B8%AD.txt", "/b/\xE4\xB8\xAD.txt"},
        {"b", "/a+b%zz", "/b/a+b%zz"},
    };
    for (const Case &c : cases) {
        Target target = ParseTarget(c.target);
        EXPECT_EQ(CanonicalResource(c.bucket, target.path, target.query), c.resource) << c.target;
    }
}

TEST(SignatureTest, CanonicalHeadersOfOwnSchemeOnlySortedAndLowerCased) {
    HeaderList headers = {
        {"Content-Type", "text/plain"}, {"Content-MD5", "abc=="}, {"Date", "D"},
        {"X-OSS-Meta-B", " two "},      {"x-oss-meta-a", "one"},  {"x-amz-meta-c", "three"}};
    EXPECT_EQ(StringToSign(AuthScheme::kOss, "PUT", headers, "/b/k"),
              "PUT\nabc==\ntext/plain\nD\nx-oss-meta-a:one\nx-oss-meta-b:two\n/b/k");
    EXPECT_EQ(StringToSign(AuthScheme::kAws, "PUT", headers, "/b/k"),
              "PUT\nabc==\ntext/plain\nD\nx-amz-meta-c:three\n/b/k");
}

TEST(SignatureTest, OwnDateHeaderEmptiesTheDateLine) {
    HeaderList headers = {{"Date", "D"}, {"x-oss-date", "E"}};
    EXPECT_EQ(StringToSign(AuthScheme::kOss, "GET", headers, "/"), "GET\n\n\n\nx-oss-date:E\n/");
}

TEST(SignatureTest, HttpDatesParseInBothZoneForms) {
    std::time_t when = 0;
    ASSERT_TRUE(ParseHttpDate("Tue, 27 Mar 2007 19:36:42 +0000", &when));
    EXPECT_EQ(when, 1175024202);
    ASSERT_TRUE(ParseHttpDate("Tue, 27 Mar 2007 19:36:42 GMT", &when));
    EXPECT_EQ(FormatHttpDate(when), "Tue, 27 Mar 2007 19:36:42 GMT");
    for (const char *bad : {"", "yesterday", "Tue, 27 Foo 2007 19:36:42 GMT",
                            "Tue, 27 Mar 2007 19:36:42 PST", "Tue, 27 Mar 2007 25:36:42 GMT"})
        EXPECT_FALSE(ParseHttpDate(bad, &when)) << bad;
}

}  // namespace
}  // namespace osslocal
