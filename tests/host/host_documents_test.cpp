#include <gtest/gtest.h>

#include "documents.h"
#include "gbk.h"
#include "output.h"

// GBK trail bytes may be 0x5C, which the library's writer escapes as "\\";
// the host must read the document before it converts the texts.
TEST(HostDocuments, ObjectListKeepsGbkNamesWithBackslashTrailBytes) {
    const std::string json =
        "{\"data\":[{\"filename\":\"sub/\"},"
        "{\"filename\":\"\x95\\\\.txt\",\"filesize\":\"5368709120\",\"time\":\"2026-01-02T03:04:05."
        "000Z\","
        "\"url\":\"http://b.oss.aliyuncs.com/"
        "\x95\\\\.txt\"}],\"errorcode\":0,\"type\":\"objectlist\"}\n";
    ObjectListing listing;
    ASSERT_TRUE(ParseObjectList(json, listing));
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_TRUE(listing.entries[0].folder);
    EXPECT_EQ(listing.entries[0].name, "sub/");
    EXPECT_FALSE(listing.entries[1].folder);
    EXPECT_EQ(listing.entries[1].name, "\x95\x5c.txt");
    EXPECT_EQ(listing.entries[1].size, 5368709120ull);
    EXPECT_EQ(GbkToUtf8(listing.entries[1].name), "\xe6\x98\x9e.txt");
}

TEST(HostDocuments, FailuresAndForeignDocuments) {
    ObjectListing failed;
    ASSERT_TRUE(
        ParseObjectList("{\"errorcode\":-1,\"errorinfo\":\"\xc1\xac\xbd\xd3\xb4\xed\xce\xf3\","
                        "\"type\":\"objectlist\"}\n",
                        failed));
    EXPECT_EQ(failed.errorcode, -1);
    EXPECT_EQ(GbkToUtf8(failed.errorinfo), "\xe8\xbf\x9e\xe6\x8e\xa5\xe9\x94\x99\xe8\xaf\xaf");
    EXPECT_TRUE(failed.entries.empty());

    BucketListing buckets;
    EXPECT_FALSE(ParseBucketList("{\"errorcode\":0,\"type\":\"objectlist\"}", buckets));
    EXPECT_FALSE(ParseBucketList("not json", buckets));
    ASSERT_TRUE(
        ParseBucketList("{\"data\":[{\"bucket\":\"a\"},{\"bucket\":\"b\"}],\"errorcode\":0,"
                        "\"type\":\"bucketlist\"}\n",
                        buckets));
    EXPECT_EQ(buckets.names, (std::vector<std::string>{"a", "b"}));
}

TEST(HostDocuments, ErrorCodeWithoutReadingTheWholeDocument) {
    const struct {
        const char *json;
        bool found;
        int code;
    } cases[] = {
        {"{\"data\":null,\"errorcode\":0,\"type\":\"objectlist\"}\n", true, 0},
        {"{\"errorcode\":-1,\"errorinfo\":\"x\",\"type\":\"objectlist\"}\n", true, -1},
        // A name that imitates the member is escaped and does not count.
        {"{\"data\":[{\"filename\":\"a\\\",\\\"errorcode\\\":403\"}],\"errorcode\":0}", true, 0},
        {"{\"data\":null}", false, 0},
        {"{\"errorcode\":}", false, 0},
    };
    for (const auto &c : cases) {
        int code = 7;
        EXPECT_EQ(DocumentErrorCode(c.json, code), c.found) << c.json;
        if (c.found) {
            EXPECT_EQ(code, c.code) << c.json;
        }
    }
}

TEST(HostOutput, HumanSizes) {
    const struct {
        std::uint64_t bytes;
        const char *text;
    } cases[] = {{0, "0 B"},        {1023, "1023 B"},          {1024, "1.0 KiB"},
                 {1536, "1.5 KiB"}, {20ull << 20, "20.0 MiB"}, {5ull << 30, "5.0 GiB"}};
    for (const auto &c : cases) EXPECT_EQ(HumanSize(c.bytes), c.text) << c.bytes;
}

TEST(HostText, Utf8AndGbkRoundTripAndUnmappable) {
    EXPECT_EQ(Utf8ToGbk("\xe7\x85\xa7\xe7\x89\x87"), "\xd5\xd5\xc6\xac");  // 照片
    EXPECT_EQ(GbkToUtf8("\xd5\xd5\xc6\xac"), "\xe7\x85\xa7\xe7\x89\x87");
    EXPECT_EQ(Utf8ToGbk("a\xf0\x9f\x98\x80z"), "a?z");  // an emoji has no GBK form
}
