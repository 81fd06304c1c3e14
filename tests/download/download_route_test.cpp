#include <gtest/gtest.h>

#include <string>

#include "download/download_route.h"
#include "download/object_address.h"

namespace {

using download::DownloadRoute;
using download::ObjectAddress;

const std::string kEndpoint = "oss-cn-hangzhou.aliyuncs.com";

DownloadRoute RouteOf(const std::string &url, const std::string &loginEndpoint) {
    ObjectAddress address;
    EXPECT_TRUE(download::ReadObjectAddress(url, address)) << url;
    return download::RouteOf(address, loginEndpoint);
}

// Which downloads a login signs, and where each goes: a signed GET always
// over TLS to port 443 of the bucket host, everything else as addressed.
TEST(DownloadRoute, SignsOnlyBucketHostsOfTheLoginsEndpoint) {
    const std::string bucketHost = "bkt." + kEndpoint;
    const std::string presignedV4 =
        "?x-oss-signature-version=OSS4-HMAC-SHA256&x-oss-expires=60&x-oss-signature=ab";
    const std::string presignedV1 = "?OSSAccessKeyId=id&Expires=1&Signature=c2ln";
    struct Case {
        std::string url;
        bool loggedIn;
        bool signedGet, tls;
        int port;
        std::string hostField, bucket;
    } cases[] = {
        // Bucket hosts, with no port or the scheme's default, any case.
        {"http://" + bucketHost + "/a.txt", true, true, true, 443, bucketHost, "bkt"},
        {"http://" + bucketHost + ":80/a.txt", true, true, true, 443, bucketHost, "bkt"},
        {"https://" + bucketHost + "/a.txt", true, true, true, 443, bucketHost, "bkt"},
        {"https://" + bucketHost + ":443/a.txt", true, true, true, 443, bucketHost, "bkt"},
        {"http://BKT.OSS-CN-HANGZHOU.aliyuncs.com/a", true, true, true, 443,
         "BKT.OSS-CN-HANGZHOU.aliyuncs.com", "bkt"},
        {"http://" + bucketHost + "/a?response-content-type=text%2Fplain", true, true, true, 443,
         bucketHost, "bkt"},
        // Without a login nothing is signed; https still goes over TLS.
        {"http://" + bucketHost + "/a.txt", false, false, false, 80, bucketHost, ""},
        {"https://" + bucketHost + "/a.txt", false, false, true, 443, bucketHost, ""},
        // Another port is another server: unsigned, as addressed.
        {"http://" + bucketHost + ":443/a.txt", true, false, false, 443, bucketHost + ":443", ""},
        {"https://" + bucketHost + ":80/a.txt", true, false, true, 80, bucketHost + ":80", ""},
        {"http://" + bucketHost + ":8080/a.txt", true, false, false, 8080, bucketHost + ":8080",
         ""},
        // The endpoint itself, another endpoint, a host that only ends alike,
        // two labels before the endpoint, an IP address.
        {"http://" + kEndpoint + "/a.txt", true, false, false, 80, kEndpoint, ""},
        {"http://bkt.oss-cn-beijing.aliyuncs.com/a", true, false, false, 80,
         "bkt.oss-cn-beijing.aliyuncs.com", ""},
        {"http://bktoss-cn-hangzhou.aliyuncs.com/a", true, false, false, 80,
         "bktoss-cn-hangzhou.aliyuncs.com", ""},
        {"http://a.bkt." + kEndpoint + "/a", true, false, false, 80, "a.bkt." + kEndpoint, ""},
        {"http://127.0.0.1/a.txt", true, false, false, 80, "127.0.0.1", ""},
        {"https://127.0.0.1/a.txt", true, false, true, 443, "127.0.0.1", ""},
        // Presigned addresses are fetched as they are: never signed twice.
        {"https://" + bucketHost + "/a" + presignedV4, true, false, true, 443, bucketHost, ""},
        {"http://" + bucketHost + "/a" + presignedV4, true, false, false, 80, bucketHost, ""},
        {"https://" + bucketHost + "/a" + presignedV1, true, false, true, 443, bucketHost, ""},
        {"https://" + bucketHost + "/a" + presignedV4, false, false, true, 443, bucketHost, ""},
    };
    for (const Case &c : cases) {
        DownloadRoute route = RouteOf(c.url, c.loggedIn ? kEndpoint : "");
        std::string label = c.url + (c.loggedIn ? " logged in" : " no login");
        EXPECT_EQ(route.signedGet, c.signedGet) << label;
        EXPECT_EQ(route.tls, c.tls) << label;
        EXPECT_EQ(route.port, c.port) << label;
        EXPECT_EQ(route.hostField, c.hostField) << label;
        EXPECT_EQ(route.bucket, c.bucket) << label;
    }
}

// Only a signature in the query makes an address presigned: its name
// decoded, in any case; a V1 signature needs its key id beside it.
TEST(DownloadRoute, PresignedQueryForms) {
    struct Case {
        std::string query;
        bool presigned;
    } cases[] = {
        {"", false},
        {"?", false},
        {"?x-oss-signature=ab", true},
        {"?X-OSS-Signature=ab", true},
        {"?x-oss-%73ignature=ab", true},
        {"?a=1&x-oss-signature", true},
        {"?Signature=c2ln&OSSAccessKeyId=id", true},
        {"?Signature=c2ln", false},
        {"?OSSAccessKeyId=id", false},
        {"?x-oss-signature-version=OSS4-HMAC-SHA256", false},
        {"?name=x-oss-signature", false},
    };
    for (const Case &c : cases) {
        ObjectAddress address;
        ASSERT_TRUE(download::ReadObjectAddress("https://b.example.com/k" + c.query, address));
        EXPECT_EQ(download::IsPresignedAddress(address), c.presigned) << c.query;
    }
}

}  // namespace
