// Listings as the caller hears them: pages joined, texts decoded and in GBK,
// exactly one callback however the listing ends.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/rest/results.h"

namespace {

// "连接错误"
const std::string kConnectionError = "\xc1\xac\xbd\xd3\xb4\xed\xce\xf3";
const std::string kListingAddress =
    "https://photos.oss-cn-hangzhou.aliyuncs.com/?max-keys=100&prefix=2019%2F&delimiter=%2F";

std::string Contents(const std::string &key, const std::string &size,
                     const std::string &modified = "2019-05-01T08:00:00.000Z") {
    return "<Contents>\n  <Key>" + key + "</Key>\n  <LastModified>" + modified +
           "</LastModified>\n  <ETag>\"5B3F\"</ETag>\n  <Type>Normal</Type>\n  <Size>" + size +
           "</Size>\n  <StorageClass>Standard</StorageClass>\n</Contents>\n";
}

std::string Page(const std::string &inner, const std::string &nextMarker = "") {
    std::string page =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ListBucketResult>\n"
        "<Name>photos</Name>\n<Prefix>2019/</Prefix>\n<MaxKeys>100</MaxKeys>\n"
        "<Delimiter>/</Delimiter>\n";
    if (!nextMarker.empty()) page += "<NextMarker>" + nextMarker + "</NextMarker>\n";
    return page + inner + "</ListBucketResult>\n";
}

struct Listing : FakeClient {
    Results results;
    void Start() {
        api->ListObjects("photos", results.Listing(), "2019/", "/", "", "100", nullptr);
    }
};

TEST(ListObjectsHandler, PageFieldsAreDecodedAndConvertedToGbk) {
    Listing listing;
    listing.Start();
    // UTF-8 "照片", "中文"
    std::string page = Page(Contents("2019/a&amp;b&#x4E2D;.jpg", "0") +
                            Contents("2019/\xe7\x85\xa7\xe7\x89\x87.jpg", "4096") +
                            Contents("2019/big.iso", "5368709120", "2019-05-02T&lt;1&gt;") +
                            "<CommonPrefixes>\n<Prefix>2019/\xe4\xb8\xad\xe6\x96\x87/</Prefix>\n"
                            "</CommonPrefixes>\n"
                            "<CommonPrefixes><Prefix>2019/x&amp;y/</Prefix></CommonPrefixes>\n");
    listing.front->Answer(0, "200", page);

    ASSERT_EQ(listing.results.calls.size(), 1u);
    const Outcome &outcome = listing.results.calls[0];
    EXPECT_EQ(outcome.code, 200);
    EXPECT_TRUE(outcome.hasData);
    ASSERT_EQ(outcome.items.size(), 3u);
    EXPECT_EQ(outcome.items[0].key, "2019/a&b\xd6\xd0.jpg");
    EXPECT_EQ(outcome.items[0].size, 0);
    EXPECT_EQ(outcome.items[0].lastModified, "2019-05-01T08:00:00.000Z");
    EXPECT_EQ(outcome.items[1].key, "2019/\xd5\xd5\xc6\xac.jpg");
    EXPECT_EQ(outcome.items[1].size, 4096);
    EXPECT_EQ(outcome.items[2].size, 5368709120LL);
    EXPECT_EQ(outcome.items[2].lastModified, "2019-05-02T<1>");
    EXPECT_EQ(outcome.prefixes, (std::vector<std::string>{"2019/\xd6\xd0\xce\xc4/", "2019/x&y/"}));
    // The message is the page itself, in GBK.
    EXPECT_NE(outcome.message.find("<Key>2019/\xd5\xd5\xc6\xac.jpg</Key>"), std::string::npos);
}

TEST(ListObjectsHandler, ListingFollowsNextMarkerAcrossPages) {
    Listing listing;
    listing.Start();
    std::vector<std::string> pages(3);
    for (int i = 0; i < 250; ++i) {
        std::string key = "2019/k" + std::to_string(1000 + i);
        pages[i / 100] += Contents(key, std::to_string(i));
    }
    listing.front->Answer(0, "200", Page(pages[0], "2019/k1099"));
    ASSERT_EQ(listing.front->sent.size(), 2u);
    EXPECT_EQ(listing.front->sent[1].address, kListingAddress + "&marker=2019%2Fk1099");
    listing.front->Answer(1, "200", Page(pages[1], "2019/k1199"));
    ASSERT_EQ(listing.front->sent.size(), 3u);
    EXPECT_EQ(listing.front->sent[2].address, kListingAddress + "&marker=2019%2Fk1199");
    EXPECT_TRUE(listing.results.calls.empty());
    listing.front->Answer(2, "200", Page(pages[2]));

    EXPECT_EQ(listing.front->sent.size(), 3u);
    ASSERT_EQ(listing.results.calls.size(), 1u);
    const Outcome &outcome = listing.results.calls[0];
    EXPECT_EQ(outcome.code, 200);
    ASSERT_EQ(outcome.items.size(), 250u);
    for (int i = 0; i < 250; ++i) {
        EXPECT_EQ(outcome.items[i].key, "2019/k" + std::to_string(1000 + i));
        EXPECT_EQ(outcome.items[i].size, i);
    }
}

// Regression: an undecoded marker asked for the wrong page after a key with "&".
TEST(ListObjectsHandler, NextMarkerIsDecodedThenEncodedForTheNextPage) {
    Listing listing;
    listing.Start();
    // UTF-8 "中" after "a&b "
    listing.front->Answer(
        0, "200", Page(Contents("2019/a&amp;b \xe4\xb8\xad", "1"), "2019/a&amp;b \xe4\xb8\xad"));
    ASSERT_EQ(listing.front->sent.size(), 2u);
    EXPECT_EQ(listing.front->sent[1].address, kListingAddress + "&marker=2019%2Fa%26b%20%E4%B8%AD");
}

TEST(ListObjectsHandler, PagesWithoutAMarkerEndTheListing) {
    const std::vector<std::string> pages = {
        Page(Contents("2019/a", "1")),
        Page(Contents("2019/a", "1") + "<NextMarker></NextMarker>"),
        Page(Contents("2019/a", "1") + "<NextMarker/>"),
    };
    for (const std::string &page : pages) {
        SCOPED_TRACE(page);
        Listing listing;
        listing.Start();
        listing.front->Answer(0, "200", page);
        EXPECT_EQ(listing.front->sent.size(), 1u);
        ASSERT_EQ(listing.results.calls.size(), 1u);
        EXPECT_EQ(listing.results.calls[0].items.size(), 1u);
    }
}

TEST(ListObjectsHandler, FrontConvertedBodyIsNotConvertedAgain) {
    // The same page as UTF-8, and as GBK after the front's own conversion,
    // which the front alone notes: header values that mention a charset
    // decide nothing here.
    struct Case {
        const char *name;
        std::string key;
        HeaderMap headers;
    } cases[] = {
        {"plain", "2019/\xe7\x85\xa7\xe7\x89\x87", {{"Type", "application/xml"}}},
        {"converted by the front",
         "2019/\xd5\xd5\xc6\xac",
         {{"Type", "application/xml; charset=UTF-8"}, {kBodyConvertedKey, "1"}}},
        {"charset named, not converted",
         "2019/\xe7\x85\xa7\xe7\x89\x87",
         {{"Type", "application/xml; charset=UTF-8"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Listing listing;
        listing.Start();
        listing.front->Answer(0, "200", Page(Contents(c.key, "7")), c.headers);
        ASSERT_EQ(listing.results.calls.size(), 1u);
        ASSERT_EQ(listing.results.calls[0].items.size(), 1u);
        EXPECT_EQ(listing.results.calls[0].items[0].key, "2019/\xd5\xd5\xc6\xac");
    }
}

TEST(ListObjectsHandler, EveryEndGivesOneCallback) {
    const std::string errorDocument =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied</Code>"
        "<Message>denied</Message><RequestId>5C3D</RequestId></Error>";
    struct Case {
        const char *name;
        std::string status;
        const std::string *body;
        int code;
        std::string message;
        bool hasData;
        std::size_t items;
    } cases[] = {
        {"NoResponse", "-1", nullptr, -1, kConnectionError, false, 0},
        {"NoBody", "204", nullptr, 204, "", false, 0},
        {"ErrorDocument", "403", &errorDocument, 403, errorDocument, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool onSecondPage : {false, true}) {
            SCOPED_TRACE(onSecondPage ? "second page" : "first page");
            Listing listing;
            listing.Start();
            std::size_t index = 0;
            std::size_t earlier = 0;
            if (onSecondPage) {
                listing.front->Answer(0, "200", Page(Contents("2019/a", "1"), "2019/a"));
                index = 1;
                // An error document ends the listing with what it holds; the
                // other ends report no listing at all.
                earlier = c.hasData ? 1 : 0;
            }
            ASSERT_EQ(listing.front->sent.size(), index + 1);
            listing.front->Answer(index, c.status, c.body);
            EXPECT_EQ(listing.front->sent.size(), index + 1);
            ASSERT_EQ(listing.results.calls.size(), 1u);
            const Outcome &outcome = listing.results.calls[0];
            EXPECT_EQ(outcome.code, c.code);
            EXPECT_EQ(outcome.message, c.message);
            EXPECT_EQ(outcome.hasData, c.hasData);
            EXPECT_EQ(outcome.items.size(), c.items + earlier);
        }
    }
}

TEST(ListObjectsHandler, GarbledPagesContributeOnlyWhatIsWhole) {
    struct Case {
        const char *name;
        std::string page;
        std::vector<std::string> keys;
    } cases[] = {
        {"Truncated", "<ListBucketResult><Contents><Key>2019/a</Key><LastMod", {}},
        {"NotXml", "\x01\xff garbage <<<>>> &#xD800; &bogus;", {}},
        {"ElementWithoutSizeDoesNotBorrowTheNext",
         "<Contents><Key>2019/nosize</Key><LastModified>t</LastModified></Contents>" +
             Contents("2019/b", "2"),
         {"2019/b"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Listing listing;
        listing.Start();
        listing.front->Answer(0, "200", c.page);
        ASSERT_EQ(listing.results.calls.size(), 1u);
        EXPECT_EQ(listing.results.calls[0].code, 200);
        std::vector<std::string> keys;
        for (const objectItem &item : listing.results.calls[0].items) keys.push_back(item.key);
        EXPECT_EQ(keys, c.keys);
    }
}

// A service naming the page just served as the next one would be asked forever.
TEST(ListObjectsHandler, RepeatedNextMarkerEndsTheListingAsFailed) {
    Listing listing;
    listing.Start();
    listing.front->Answer(0, "200", Page(Contents("2019/a", "1"), "2019/a"));
    listing.front->Answer(1, "200", Page(Contents("2019/a", "1"), "2019/a"));
    EXPECT_EQ(listing.front->sent.size(), 2u);
    ASSERT_EQ(listing.results.calls.size(), 1u);
    EXPECT_EQ(listing.results.calls[0].code, -1);
    EXPECT_FALSE(listing.results.calls[0].hasData);
}

TEST(ListBucketsHandler, NamesAreCollectedAndTheBodyIsTheMessage) {
    const std::string twoBuckets =
        "<ListAllMyBucketsResult><Buckets>\n<Bucket><Name>photos</Name></Bucket>\n"
        "<Bucket><Name>a&amp;b</Name></Bucket>\n</Buckets></ListAllMyBucketsResult>";
    const std::string noBuckets = "<ListAllMyBucketsResult><Buckets/></ListAllMyBucketsResult>";
    struct Case {
        const char *name;
        std::string status;
        const std::string *body;
        int code;
        std::string message;
        bool hasData;
        std::vector<std::string> names;
    } cases[] = {
        {"TwoBuckets", "200", &twoBuckets, 200, twoBuckets, true, {"photos", "a&b"}},
        {"NoBucketsIsAnEmptyList", "200", &noBuckets, 200, noBuckets, true, {}},
        {"NoResponse", "-1", nullptr, -1, kConnectionError, false, {}},
        {"NoBody", "200", nullptr, 200, "", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeClient client;
        Results results;
        client.api->ListBuckets(results.BucketNames());
        client.front->Answer(0, c.status, c.body);
        ASSERT_EQ(results.calls.size(), 1u);
        EXPECT_EQ(results.calls[0].code, c.code);
        EXPECT_EQ(results.calls[0].message, c.message);
        EXPECT_EQ(results.calls[0].hasData, c.hasData);
        EXPECT_EQ(results.calls[0].names, c.names);
    }
}

}  // namespace
