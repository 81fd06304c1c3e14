#include <gtest/gtest.h>

#include <json/json.h>

#include "common/result_documents.h"

namespace {

const std::string kDomain = "oss-cn-hangzhou.aliyuncs.com";

TEST(BucketListDocument, HasExactBytes) {
    EXPECT_EQ(BucketListDocument(false, {"ignored"}),
              "{\"errorcode\":9,\"type\":\"bucketlist\"}\n");
    EXPECT_EQ(BucketListDocument(true, {}),
              "{\"data\":null,\"errorcode\":0,\"type\":\"bucketlist\"}\n");
    EXPECT_EQ(BucketListDocument(true, {"one", "two"}),
              "{\"data\":[{\"bucket\":\"one\"},{\"bucket\":\"two\"}],\"errorcode\":0,"
              "\"type\":\"bucketlist\"}\n");
}

TEST(ObjectListDocument, FoldersThenObjectsWithAddresses) {
    std::vector<ListedObject> items = {
        {"a/", "2026-01-01T00:00:00.000Z", 0},  // the folder's own marker: no entry
        {"a/c.txt", "2026-01-02T03:04:05.000Z", 4096},
        {"a/b/", "t", 0},
        {"top.bin", "t2", 5000000000LL},
    };
    EXPECT_EQ(ObjectListDocument({"a/b/", "a/d/"}, items, L"bkt", kDomain),
              "{\"data\":[{\"filename\":\"b/\"},{\"filename\":\"d/\"},"
              "{\"filename\":\"c.txt\",\"filesize\":\"4096\",\"time\":\"2026-01-02T03:04:05.000Z\","
              "\"url\":\"http://bkt." +
                  kDomain +
                  "/a/c.txt\"},"
                  "{\"filename\":\"top.bin\",\"filesize\":\"5000000000\",\"time\":\"t2\","
                  "\"url\":\"http://bkt." +
                  kDomain +
                  "/top.bin\"}],"
                  "\"errorcode\":0,\"type\":\"objectlist\"}\n");
}

// The name stays as stored; the address escapes what would name another
// object, as GetObjectUrl does, so downloading it fetches this one.
TEST(ObjectListDocument, AddressesEscapeWhatWouldNameAnotherObject) {
    EXPECT_EQ(ObjectListDocument({}, {{"d#/q?x 100%25.txt", "t", 1}}, L"bkt", kDomain),
              "{\"data\":[{\"filename\":\"q?x 100%25.txt\",\"filesize\":\"1\",\"time\":\"t\","
              "\"url\":\"http://bkt." +
                  kDomain +
                  "/d%23/q%3Fx 100%2525.txt\"}],\"errorcode\":0,\"type\":\"objectlist\"}\n");
}

TEST(ObjectListDocument, EmptyListingHasNullData) {
    EXPECT_EQ(ObjectListDocument({}, {{"a/", "t", 0}}, L"b", kDomain),
              "{\"data\":null,\"errorcode\":0,\"type\":\"objectlist\"}\n");
}

TEST(ObjectListDocument, FailureCarriesCodeAndText) {
    EXPECT_EQ(
        ObjectListFailureDocument(403, "<Error>denied</Error>"),
        "{\"errorcode\":403,\"errorinfo\":\"<Error>denied</Error>\",\"type\":\"objectlist\"}\n");
    // 连接错误 in GBK, copied byte for byte.
    EXPECT_EQ(ObjectListFailureDocument(-1, "\xC1\xAC\xBD\xD3\xB4\xED\xCE\xF3"),
              "{\"errorcode\":-1,\"errorinfo\":\"\xC1\xAC\xBD\xD3\xB4\xED\xCE\xF3\",\"type\":"
              "\"objectlist\"}\n");
}

TEST(WriteCompactDocument, EscapesOnlyWhatJsonNeeds) {
    struct Case {
        std::string text, written;
    } cases[] = {
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash/", "\"back\\\\slash/\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001F\x7f\""},
        {"\xD6\xD0\xCE\xC4", "\"\xD6\xD0\xCE\xC4\""},  // GBK unchanged
        {"\\u001f", "\"\\\\u001f\""},                  // a literal backslash-u stays
    };
    for (const Case &c : cases) {
        Json::Value root;
        root["k"] = c.text;
        EXPECT_EQ(WriteCompactDocument(root), "{\"k\":" + c.written + "}\n") << c.text;
    }
}

TEST(ShortenFolderName, DropsTheFirstComponentOnlyWhenInside) {
    struct Case {
        const char *prefix, *name;
    } cases[] = {
        {"a/b/", "b/"}, {"x/", "x/"}, {"a/b/c/", "b/c/"}, {"/a/", "/a/"}, {"noslash", "noslash"},
    };
    for (const Case &c : cases) EXPECT_EQ(ShortenFolderName(c.prefix), c.name) << c.prefix;
}

}  // namespace
