// Paging and grouping of one listing page, without a network.
#include "listing.h"

#include <gtest/gtest.h>

namespace osslocal {
namespace {

std::map<std::string, Object> Objects(const std::vector<std::string> &keys) {
    std::map<std::string, Object> objects;
    for (const auto &key : keys) objects[key].size = key.size();
    return objects;
}

std::vector<std::string> Names(const ListPage &page) {
    std::vector<std::string> names;
    for (const auto &entry : page.contents) names.push_back(entry.first);
    for (const auto &prefix : page.common_prefixes) names.push_back(prefix + "(dir)");
    return names;
}

TEST(ListingTest, PagesByPrefixDelimiterMarkerAndMaxKeys) {
    auto objects = Objects({"a.txt", "dir/", "dir/x", "dir/sub/y", "dir2/z", "e", "\xE4\xB8\xAD"});
    struct Case {
        ListParams params;
        std::vector<std::string> names;
        bool truncated;
        std::string next_marker;
    } cases[] = {
        {{"", "", "", 100},
         {"a.txt", "dir/", "dir/sub/y", "dir/x", "dir2/z", "e", "\xE4\xB8\xAD"},
         false,
         ""},
        {{"", "/", "", 100}, {"a.txt", "e", "\xE4\xB8\xAD", "dir/(dir)", "dir2/(dir)"}, false, ""},
        {{"dir/", "/", "", 100}, {"dir/", "dir/x", "dir/sub/(dir)"}, false, ""},
        {{"", "/", "", 2}, {"a.txt", "dir/(dir)"}, true, "dir/"},
        // A marker that is a folder skips every key inside it.
        {{"", "/", "dir/", 2}, {"e", "dir2/(dir)"}, true, "e"},
        {{"", "/", "e", 2}, {"\xE4\xB8\xAD"}, false, ""},
        {{"dir", "", "", 100}, {"dir/", "dir/sub/y", "dir/x", "dir2/z"}, false, ""},
        {{"zzz", "/", "", 100}, {}, false, ""},
        // Exactly max-keys entries left: the page is complete, not truncated.
        {{"dir/", "", "", 3}, {"dir/", "dir/sub/y", "dir/x"}, false, ""},
    };
    for (const Case &c : cases) {
        ListPage page = ListObjects(objects, c.params);
        std::string label = "prefix=" + c.params.prefix + " delimiter=" + c.params.delimiter +
                            " marker=" + c.params.marker +
                            " max=" + std::to_string(c.params.max_keys);
        EXPECT_EQ(Names(page), c.names) << label;
        EXPECT_EQ(page.truncated, c.truncated) << label;
        EXPECT_EQ(page.next_marker, c.next_marker) << label;
    }
}

TEST(ListingTest, DocumentEscapesKeysAndCarriesNextMarkerOnlyWhenTruncated) {
    auto objects = Objects({"a&b<c>", "d"});
    ListParams params{"", "", "", 1};
    std::string truncated = ListBucketDocument("bk", params, ListObjects(objects, params));
    EXPECT_NE(truncated.find("<Key>a&amp;b&lt;c&gt;</Key>"), std::string::npos) << truncated;
    EXPECT_NE(truncated.find("<IsTruncated>true</IsTruncated>"), std::string::npos);
    EXPECT_NE(truncated.find("<NextMarker>a&amp;b&lt;c&gt;</NextMarker>"), std::string::npos);
    params.max_keys = 100;
    std::string complete = ListBucketDocument("bk", params, ListObjects(objects, params));
    EXPECT_EQ(complete.find("<NextMarker>"), std::string::npos) << complete;
    EXPECT_NE(complete.find("<IsTruncated>false</IsTruncated>"), std::string::npos);
    // Contents fields in the order clients match them: Key, LastModified, Size.
    size_t key = complete.find("<Key>d</Key>");
    size_t modified = complete.find("<LastModified>", key);
    size_t size = complete.find("<Size>1</Size>", modified);
    EXPECT_TRUE(key != std::string::npos && modified != std::string::npos &&
                size != std::string::npos);
}

}  // namespace
}  // namespace osslocal
