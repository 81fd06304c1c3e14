#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One listed object. Texts are in the ANSI code page, entities decoded.
struct objectItem {
    std::string key;
    std::string lastModified;  // as the service gave it
    std::int64_t size = 0;
};

// The accumulator of one paged object listing.
struct objectList {
    std::vector<std::unique_ptr<objectItem>> items;  // in service order
    std::vector<std::string> commonPrefixes;         // the sub-folders, in order
    std::string nextMarker;                          // empty once complete
    std::string bucket;
    std::string prefix;
    std::string delimiter;
    std::string maxKeys;  // asked for on every page
};
