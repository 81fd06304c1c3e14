// Objects over the protocol: put and get with ETag and Content-MD5, listing
// pages, multipart assembly and its refusals, multi-object delete.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>

#include "support/service_test.h"
#include "tools/protocol_client.h"

namespace osslocal_test {
namespace {

std::string QuotedMd5Hex(const std::string &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex = "\"";
    char byte[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", digest[i]);
        hex += byte;
    }
    return hex + "\"";
}

class ObjectsTest : public ossbridge_e2e::LocalServiceTest {
protected:
    // "nobucket" has a host name but no bucket. Plain reads of "b" need no signature.
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options;
        options.buckets = {"b"};
        options.public_read = {"b"};
        return options;
    }
    std::string Host() { return "b." + service().Endpoint(); }
    // Signs with the decoded key in the resource, sends the target encoded.
    Reply Call(const std::string &method, const std::string &key, const std::string &query,
               const std::string &body = {}) {
        std::string resource = "/b/" + key + query;
        return Send(method, Host(), "/" + ossbridge_e2e::EncodePath(key) + query, body,
                    Signed(method, resource, body));
    }
};

TEST_F(ObjectsTest, PutThenGetRoundTripsKeysThatNeedEncoding) {
    const std::string keys[] = {"plain.txt", "dir/a b.txt", "1+1=2#x", "100%",
                                "\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87.txt"};
    for (const std::string &key : keys) {
        std::string body = "bytes of " + key;
        Reply put = Call("PUT", key, "", body);
        ASSERT_EQ(put.status, 200) << key << "\n" << put.body;
        EXPECT_EQ(put.Header("etag"), QuotedMd5Hex(body)) << key;
        Reply get = Call("GET", key, "");
        EXPECT_EQ(get.status, 200) << key;
        EXPECT_EQ(get.body, body) << key;
        EXPECT_EQ(get.Header("content-length"), std::to_string(body.size())) << key;
        EXPECT_EQ(get.Header("etag"), QuotedMd5Hex(body)) << key;
        EXPECT_EQ(service().GetObject("b", key), body) << key;
    }
}

TEST_F(ObjectsTest, ContentMd5ThatDoesNotMatchTheBodyIsRefused) {
    Headers headers = Signed("PUT", "/b/k", "the body");
    const std::string other = "another body";
    const std::string md5 = Md5Base64(other.data(), other.size());
    for (auto &h : headers)
        if (h.first == "Content-MD5") h.second = md5;
    // Sign again over the wrong digest so only the digest check can refuse it.
    std::string date = headers[0].second;
    headers.back().second =
        "OSS test-id:" +
        V1SignatureOver("test-secret", "PUT", md5, "application/octet-stream", date, "/b/k");
    Reply reply = Send("PUT", Host(), "/k", "the body", headers);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(Element(reply.body, "Code"), "InvalidDigest");
    EXPECT_FALSE(service().GetObject("b", "k").has_value());
}

TEST_F(ObjectsTest, GetOfMissingKeyOrBucketNamesTheFault) {
    Reply key = Call("GET", "missing", "");
    EXPECT_EQ(key.status, 404);
    EXPECT_EQ(Element(key.body, "Code"), "NoSuchKey");
    Reply bucket =
        Send("GET", "nobucket." + service().Endpoint(), "/", "", Signed("GET", "/nobucket/", ""));
    EXPECT_EQ(bucket.status, 404);
    EXPECT_EQ(Element(bucket.body, "Code"), "NoSuchBucket");
}

TEST_F(ObjectsTest, ListingOf250KeysFollowsNextMarkerAcrossThreePages) {
    std::vector<std::string> expected;
    for (int i = 0; i < 250; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "f/%03d", i);
        expected.push_back(key);
        ASSERT_TRUE(service().PutObject("b", key, "x"));
    }
    std::vector<std::string> seen;
    std::string marker;
    int pages = 0;
    for (;;) {
        std::string query =
            "/?max-keys=100&prefix=f/&delimiter=/" + (marker.empty() ? "" : "&marker=" + marker);
        Reply page = Send("GET", Host(), query, "", Signed("GET", "/b/", ""));
        ASSERT_EQ(page.status, 200) << page.body;
        ++pages;
        for (const auto &key : Elements(page.body, "Key")) seen.push_back(key);
        bool truncated = Element(page.body, "IsTruncated") == "true";
        bool has_marker = page.body.find("<NextMarker>") != std::string::npos;
        EXPECT_EQ(truncated, has_marker) << "page " << pages;
        if (!truncated) break;
        marker = Element(page.body, "NextMarker");
        ASSERT_LT(pages, 5);
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(seen, expected);
}

TEST_F(ObjectsTest, ListingDefaultsToHundredKeysAndRefusesBadMaxKeys) {
    for (int i = 0; i < 101; ++i)
        ASSERT_TRUE(service().PutObject("b", "k" + std::to_string(1000 + i), ""));
    Reply page = Send("GET", Host(), "/", "", Signed("GET", "/b/", ""));
    EXPECT_EQ(Elements(page.body, "Key").size(), 100u);
    EXPECT_EQ(Element(page.body, "NextMarker"), "k1099");
    for (const char *bad : {"0", "1001", "-1", "ten"}) {
        Reply reply =
            Send("GET", Host(), std::string("/?max-keys=") + bad, "", Signed("GET", "/b/", ""));
        EXPECT_EQ(reply.status, 400) << bad;
        EXPECT_EQ(Element(reply.body, "Code"), "InvalidArgument") << bad;
    }
    Reply thousand = Send("GET", Host(), "/?max-keys=1000", "", Signed("GET", "/b/", ""));
    EXPECT_EQ(Elements(thousand.body, "Key").size(), 101u);
}

TEST_F(ObjectsTest, ListingGroupsFoldersUnderPrefix) {
    for (const char *key : {"p/", "p/a.txt", "p/q/b.txt", "p/r/c.txt", "other.txt"})
        ASSERT_TRUE(service().PutObject("b", key, "1234"));
    Reply page =
        Send("GET", Host(), "/?max-keys=100&prefix=p/&delimiter=/", "", Signed("GET", "/b/", ""));
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(Elements(page.body, "Key"), (std::vector<std::string>{"p/", "p/a.txt"}));
    // Prefix elements: the echoed request prefix, then one per folder.
    EXPECT_EQ(Elements(page.body, "Prefix"), (std::vector<std::string>{"p/", "p/q/", "p/r/"}));
    EXPECT_EQ(Elements(page.body, "Size"), (std::vector<std::string>{"4", "4"}));
}

class MultipartTest : public ObjectsTest {
protected:
    std::string Initiate(const std::string &key) {
        Reply reply = Call("POST", key, "?uploads");
        EXPECT_EQ(reply.status, 200) << reply.body;
        return Element(reply.body, "UploadId");
    }
    std::string UploadPart(const std::string &key, const std::string &id, int number,
                           const std::string &body) {
        Reply reply =
            Call("PUT", key, "?partNumber=" + std::to_string(number) + "&uploadId=" + id, body);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.Header("etag");
    }
    static std::string CompleteBody(const std::vector<std::pair<int, std::string>> &parts) {
        std::string body = "<CompleteMultipartUpload>";
        for (const auto &p : parts) {
            std::string etag = p.second;
            etag.erase(std::remove(etag.begin(), etag.end(), '"'), etag.end());
            body += "<Part><PartNumber>" + std::to_string(p.first) + "</PartNumber><ETag>" + etag +
                    "</ETag></Part>";
        }
        return body + "</CompleteMultipartUpload>";
    }
};

TEST_F(MultipartTest, CompleteAssemblesPartsInListedOrder) {
    const std::string one(100 * 1024, 'a'), two(100 * 1024, 'b'), three = "tail";
    std::string id = Initiate("big.bin");
    ASSERT_EQ(id.size(), 32u);
    // Parts may arrive in any order; the completion list decides.
    std::string e3 = UploadPart("big.bin", id, 3, three);
    std::string e1 = UploadPart("big.bin", id, 1, one);
    std::string e2 = UploadPart("big.bin", id, 2, two);
    EXPECT_EQ(e1, QuotedMd5Hex(one));
    EXPECT_FALSE(service().GetObject("b", "big.bin").has_value());
    Reply done =
        Call("POST", "big.bin", "?uploadId=" + id, CompleteBody({{1, e1}, {2, e2}, {3, e3}}));
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(Element(done.body, "Key"), "big.bin");
    EXPECT_EQ(service().GetObject("b", "big.bin"), one + two + three);
    // The upload is gone once completed.
    Reply again =
        Call("POST", "big.bin", "?uploadId=" + id, CompleteBody({{1, e1}, {2, e2}, {3, e3}}));
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(Element(again.body, "Code"), "NoSuchUpload");
}

TEST_F(MultipartTest, CompleteRefusesBadPartListsAndKeepsTheUpload) {
    const std::string big(100 * 1024, 'x'), small(100 * 1024 - 1, 'y');
    std::string id = Initiate("k");
    std::string e1 = UploadPart("k", id, 1, big);
    std::string e2 = UploadPart("k", id, 2, small);
    std::string e3 = UploadPart("k", id, 3, "end");
    struct Case {
        const char *name;
        std::vector<std::pair<int, std::string>> parts;
        const char *code;
    } cases[] = {
        {"descending", {{2, e2}, {1, e1}}, "InvalidPartOrder"},
        {"repeated", {{1, e1}, {1, e1}}, "InvalidPartOrder"},
        {"wrong etag", {{1, e2}, {2, e2}}, "InvalidPart"},
        {"missing part", {{1, e1}, {4, e3}}, "InvalidPart"},
        {"small middle part", {{1, e1}, {2, e2}, {3, e3}}, "EntityTooSmall"},
        {"no parts", {}, "MalformedXML"},
    };
    for (const Case &c : cases) {
        Reply reply = Call("POST", "k", "?uploadId=" + id, CompleteBody(c.parts));
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_EQ(Element(reply.body, "Code"), c.code) << c.name;
    }
    // A small last part is fine.
    Reply done = Call("POST", "k", "?uploadId=" + id, CompleteBody({{1, e1}, {2, e2}}));
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(service().GetObject("b", "k"), big + small);
}

TEST_F(MultipartTest, PartOfUnknownUploadIsRefused) {
    Reply reply = Call("PUT", "k", "?partNumber=1&uploadId=NOPE", "data");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(Element(reply.body, "Code"), "NoSuchUpload");
    std::string id = Initiate("k");
    Reply bad_number = Call("PUT", "k", "?partNumber=0&uploadId=" + id, "data");
    EXPECT_EQ(bad_number.status, 400);
}

TEST_F(ObjectsTest, MultiDeleteRemovesKeysQuietlyOrListsThem) {
    for (const char *key : {"a&b", "c", "d", "keep"})
        ASSERT_TRUE(service().PutObject("b", key, "1"));
    std::string quiet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet> "
        "<Object><Key>a&amp;b</Key></Object><Object><Key>c</Key></Object></Delete>";
    Reply reply = Send("POST", Host(), "/?delete", quiet, Signed("POST", "/b/?delete", quiet));
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_TRUE(Elements(reply.body, "Deleted").empty()) << reply.body;
    EXPECT_EQ(service().Keys("b"), (std::vector<std::string>{"d", "keep"}));

    std::string verbose =
        "<Delete><Quiet>false</Quiet><Object><Key>d</Key></Object><Object><Key>never</Key></"
        "Object></Delete>";
    reply = Send("POST", Host(), "/?delete", verbose, Signed("POST", "/b/?delete", verbose));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(Elements(reply.body, "Key"), (std::vector<std::string>{"d", "never"}));
    EXPECT_EQ(service().Keys("b"), std::vector<std::string>{"keep"});

    std::string broken = "<Delete><Object><Key>keep</Object>";
    reply = Send("POST", Host(), "/?delete", broken, Signed("POST", "/b/?delete", broken));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(Element(reply.body, "Code"), "MalformedXML");
    EXPECT_EQ(service().Keys("b"), std::vector<std::string>{"keep"});
}

TEST_F(ObjectsTest, MalformedRequestsGet400AndTheServiceCarriesOn) {
    const char *requests[] = {"GARBAGE\r\n\r\n",
                              "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: nope\r\n\r\n",
                              "GET /\x01 HTTP/1.1\r\n\r\n"};
    for (const char *raw : requests) {
        std::string answer = SendRaw(Host(), raw);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 400") << raw;
    }
    Reply after = Send("GET", Host(), "/", "", Signed("GET", "/b/", ""));
    EXPECT_EQ(after.status, 200);
}

TEST_F(ObjectsTest, ChunkedAndPipelinedBodiesAreStoredWhole) {
    // Two requests in one write: a chunked body, then one with a length.
    std::string raw;
    for (const auto &h : Signed("PUT", "/b/chunked", "")) raw += h.first + ": " + h.second + "\r\n";
    std::string first = "PUT /chunked HTTP/1.1\r\nHost: " + Host() + "\r\n" + raw +
                        "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n";
    raw.clear();
    for (const auto &h : Signed("PUT", "/b/sized", "")) raw += h.first + ": " + h.second + "\r\n";
    std::string second = "PUT /sized HTTP/1.1\r\nHost: " + Host() + "\r\n" + raw +
                         "Content-Length: 4\r\nConnection: close\r\n\r\nfour";
    std::string answers = SendRaw(Host(), first + second);
    EXPECT_EQ(answers.substr(0, 15), "HTTP/1.1 200 OK") << answers;
    EXPECT_NE(answers.find("HTTP/1.1 200 OK", 15), std::string::npos) << answers;
    EXPECT_EQ(service().GetObject("b", "chunked"), "hello world");
    EXPECT_EQ(service().GetObject("b", "sized"), "four");
}

TEST_F(ObjectsTest, HostWithPortOrCapitalsNamesTheSameBucket) {
    ASSERT_TRUE(service().PutObject("b", "k", "v"));
    std::string upper = Host();
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string &host : {Host() + ":80", upper}) {
        std::string answer =
            SendRaw(Host(), "GET /k HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK") << host;
        EXPECT_EQ(answer.substr(answer.size() - 5), "\r\n\r\nv") << host;
    }
}

TEST_F(ObjectsTest, RangeReadsServePartialContent) {
    ASSERT_TRUE(service().PutObject("b", "r", "0123456789"));
    struct Case {
        const char *range;
        int status;
        const char *body;
    } cases[] = {{"bytes=2-4", 206, "234"},   {"bytes=7-", 206, "789"},
                 {"bytes=-3", 206, "789"},    {"bytes=5-100", 206, "56789"},
                 {"bytes=10-", 416, nullptr}, {"items=1-2", 200, "0123456789"}};
    for (const Case &c : cases) {
        Reply reply = Send("GET", Host(), "/r", "", {{"Range", c.range}});
        EXPECT_EQ(reply.status, c.status) << c.range;
        if (c.body) {
            EXPECT_EQ(reply.body, c.body) << c.range;
        }
    }
}

}  // namespace
}  // namespace osslocal_test
