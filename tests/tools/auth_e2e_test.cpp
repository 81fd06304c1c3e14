// Who the service lets in: signatures of both schemes, refusals with their
// error documents, the clock check, anonymous reads.
#include <gtest/gtest.h>

#include <ctime>

#include "support/service_test.h"
#include "tools/protocol_client.h"

namespace osslocal_test {
namespace {

class AuthTest : public ossbridge_e2e::LocalServiceTest {
protected:
    // "b" lets anyone read its objects; "priv" is private, as buckets are by default.
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options;
        options.buckets = {"b", "priv"};
        options.public_read = {"b"};
        return options;
    }
    std::string Host() { return "b." + service().Endpoint(); }
};

TEST_F(AuthTest, SignedListingIsAcceptedOrRefusedWithTheServiceCode) {
    std::time_t now = std::time(nullptr);
    struct Case {
        const char *name;
        Credentials key;
        std::time_t when;
        int status;
        const char *code;
    } cases[] = {
        {"oss scheme", {"test-id", "test-secret", "OSS"}, now, 200, ""},
        {"aws scheme", {"test-id", "test-secret", "AWS"}, now, 200, ""},
        {"unknown id", {"other-id", "test-secret", "OSS"}, now, 403, "InvalidAccessKeyId"},
        {"wrong secret", {"test-id", "wrong", "OSS"}, now, 403, "SignatureDoesNotMatch"},
        {"date 16 min behind",
         {"test-id", "test-secret", "OSS"},
         now - 16 * 60,
         403,
         "RequestTimeTooSkewed"},
        {"date 16 min ahead",
         {"test-id", "test-secret", "OSS"},
         now + 16 * 60,
         403,
         "RequestTimeTooSkewed"},
        {"date 14 min behind", {"test-id", "test-secret", "OSS"}, now - 14 * 60, 200, ""},
    };
    for (const Case &c : cases) {
        Reply reply = Send("GET", Host(), "/?max-keys=100&prefix=&delimiter=", "",
                           Signed("GET", "/b/", "", c.key, c.when));
        EXPECT_EQ(reply.status, c.status) << c.name << "\n" << reply.body;
        EXPECT_EQ(Element(reply.body, "Code"), c.code) << c.name;
        if (c.status != 200) {
            EXPECT_FALSE(Element(reply.body, "RequestId").empty()) << c.name;
            EXPECT_EQ(reply.Header("x-oss-request-id"), Element(reply.body, "RequestId")) << c.name;
        }
    }
}

TEST_F(AuthTest, BarePathSignatureIsAcceptedForTheAwsSchemeOnly) {
    // Some S3 clients sign a virtual-hosted request without the bucket.
    struct Case {
        const char *scheme;
        const char *resource;
        int status;
    } cases[] = {
        {"AWS", "/", 200},
        {"AWS", "/b/", 200},
        {"OSS", "/", 403},
        {"AWS", "/other/", 403},
    };
    for (const Case &c : cases) {
        Reply reply = Send("GET", Host(), "/?max-keys=100&prefix=&delimiter=", "",
                           Signed("GET", c.resource, "", {"test-id", "test-secret", c.scheme}));
        EXPECT_EQ(reply.status, c.status) << c.scheme << " " << c.resource << "\n" << reply.body;
    }
}

TEST_F(AuthTest, RefusedSignatureDocumentShowsTheStringTheServerSigned) {
    Reply reply =
        Send("GET", Host(), "/", "", Signed("GET", "/b/", "", {"test-id", "wrong", "OSS"}));
    ASSERT_EQ(reply.status, 403);
    std::string to_sign = Element(reply.body, "StringToSign");
    EXPECT_EQ(to_sign.substr(0, 5), "GET\n\n");
    EXPECT_EQ(to_sign.substr(to_sign.size() - 4), "\n/b/");
}

TEST_F(AuthTest, OnlyObjectReadsOfAPublicReadBucketMayBeAnonymous) {
    ASSERT_TRUE(service().PutObject("b", "public.txt", "open"));
    ASSERT_TRUE(service().PutObject("priv", "secret.txt", "closed"));
    Reply get = Send("GET", Host(), "/public.txt");
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, "open");
    Reply head = Send("HEAD", Host(), "/public.txt");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-length"), "4");

    struct Case {
        const char *method;
        const char *host_prefix;
        const char *target;
    } refused[] = {{"GET", "priv.", "/secret.txt"},
                   {"HEAD", "priv.", "/secret.txt"},
                   {"GET", "priv.", "/missing.txt"},
                   {"GET", "b.", "/"},
                   {"GET", "", "/"},
                   {"PUT", "b.", "/new.txt"},
                   {"DELETE", "b.", "/public.txt"},
                   {"POST", "b.", "/k?uploads"}};
    for (const Case &c : refused) {
        service().ClearRequests();
        std::string what = std::string(c.method) + " " + c.host_prefix + c.target;
        Reply reply = Send(c.method, c.host_prefix + service().Endpoint(), c.target, "x");
        EXPECT_EQ(reply.status, 403) << what;
        if (std::string(c.method) != "HEAD") {
            EXPECT_EQ(Element(reply.body, "Code"), "AccessDenied") << what;
            EXPECT_FALSE(Element(reply.body, "Message").empty()) << what;
        }
        auto requests = service().Requests();
        ASSERT_EQ(requests.size(), 1u) << what;
        EXPECT_EQ(requests[0].scheme, "anonymous") << what;
        EXPECT_FALSE(requests[0].token) << what;
    }
    EXPECT_EQ(service().Keys("b"), std::vector<std::string>{"public.txt"});
    // The owner still reads the private object.
    Reply owner = Send("GET", "priv." + service().Endpoint(), "/secret.txt", "",
                       Signed("GET", "/priv/secret.txt", ""));
    EXPECT_EQ(owner.status, 200);
    EXPECT_EQ(owner.body, "closed");
}

TEST_F(AuthTest, LibraryShapedMultipartStartSignsTheSubResource) {
    // The head the library builds: its own header names, no body, "?uploads".
    std::string date = GmtDate(std::time(nullptr));
    std::string signature = V1SignatureOver("test-secret", "POST", "", "application/octet-stream",
                                            date, "/b/dir/big.bin?uploads");
    Reply reply = Send("POST", Host(), "/dir/big.bin?uploads", "",
                       {{"Authorization", "OSS test-id:" + signature},
                        {"Content-Length", "0"},
                        {"Content-Type", "application/octet-stream"},
                        {"Date", date}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(Element(reply.body, "UploadId").size(), 32u);
    auto requests = service().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].resource, "/b/dir/big.bin?uploads");
    EXPECT_EQ(requests[0].auth, "ok");
}

TEST_F(AuthTest, HttpsIsTrustedThroughTheTestCa) {
    Reply reply = Send("GET", service().Endpoint(), "/", "", Signed("GET", "/", ""), true);
    ASSERT_EQ(reply.status, 200) << reply.error;
    EXPECT_EQ(Elements(reply.body, "Name"), (std::vector<std::string>{"b", "priv"}));
    Reply bucket_host = Send("GET", Host(), "/", "", Signed("GET", "/b/", ""), true);
    EXPECT_EQ(bucket_host.status, 200) << bucket_host.error;
}

// A service that, like a bucket made after HMAC-SHA1 was withdrawn, takes
// only V4 signatures, for one region.
class V4OnlyTest : public ossbridge_e2e::LocalServiceTest {
protected:
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options;
        options.buckets = {"b"};
        options.signatures = "v4";
        options.region = "cn-hangzhou";
        return options;
    }
    std::string Host() { return "b." + service().Endpoint(); }
};

TEST_F(V4OnlyTest, AcceptsV4AndRefusesOtherRegionsAndHmacSha1WithErrorDocuments) {
    ASSERT_TRUE(service().PutObject("b", "dir/a b.txt", "x"));
    const std::string target = "/?max-keys=100&prefix=dir%2F&delimiter=%2F";
    const std::string query = "delimiter=%2F&max-keys=100&prefix=dir%2F";
    struct Case {
        const char *name;
        Headers headers;
        int status;
        std::string code;
        std::string message_part;
        std::string scheme;
    } cases[] = {
        {"v4 for the service's region", SignedV4("GET", "/b/", query), 200, "", "", "v4"},
        {"v4 for another region", SignedV4("GET", "/b/", query, {}, "cn-beijing"), 403,
         "AccessDenied", "signed for cn-beijing,", "v4"},
        {"v4 with another secret", SignedV4("GET", "/b/", query, {"test-id", "wrong"}), 403,
         "SignatureDoesNotMatch", "", "v4"},
        {"oss hmac-sha1", Signed("GET", "/b/", ""), 403, "AccessDenied", "only V4", "v1"},
        {"aws hmac-sha1", Signed("GET", "/b/", "", {"test-id", "test-secret", "AWS"}), 403,
         "AccessDenied", "only V4", "aws"},
    };
    for (const Case &c : cases) {
        service().ClearRequests();
        Reply reply = Send("GET", Host(), target, "", c.headers);
        EXPECT_EQ(reply.status, c.status) << c.name << "\n" << reply.body;
        EXPECT_EQ(Element(reply.body, "Code"), c.code) << c.name;
        EXPECT_NE(Element(reply.body, "Message").find(c.message_part), std::string::npos) << c.name;
        if (c.status == 200) {
            EXPECT_EQ(Elements(reply.body, "Key"), std::vector<std::string>{"dir/a b.txt"});
        }
        auto requests = service().Requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].scheme, c.scheme) << c.name;
    }
}

TEST_F(V4OnlyTest, MismatchDocumentShowsTheCanonicalRequestTheServerSigned) {
    Reply reply =
        Send("GET", service().Endpoint(), "/", "", SignedV4("GET", "/", "", {"test-id", "wrong"}));
    ASSERT_EQ(reply.status, 403);
    EXPECT_EQ(Element(reply.body, "CanonicalRequest").substr(0, 7), "GET\n/\n\n");
    EXPECT_EQ(Element(reply.body, "StringToSign").substr(0, 17), "OSS4-HMAC-SHA256\n");
    EXPECT_EQ(Send("GET", service().Endpoint(), "/", "", SignedV4("GET", "/", "")).status, 200);
}

}  // namespace
}  // namespace osslocal_test
