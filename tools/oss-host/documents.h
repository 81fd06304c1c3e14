#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The library's result documents, read back. Texts stay GBK here.
struct ListingEntry {
    std::string name;
    bool folder = false;
    std::uint64_t size = 0;
    std::string time;
    std::string url;
};

struct ObjectListing {
    int errorcode = 0;
    std::string errorinfo;
    std::vector<ListingEntry> entries;
};

struct BucketListing {
    int errorcode = 0;
    std::vector<std::string> names;
};

// The "errorcode" of a document without reading it all (a listing can be
// megabytes); false when the text has none.
bool DocumentErrorCode(const std::string &json, int &errorcode);

// False when the text is not a document of that kind.
bool ParseObjectList(const std::string &json, ObjectListing &listing);
bool ParseBucketList(const std::string &json, BucketListing &listing);
