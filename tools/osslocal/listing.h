// One page of a bucket listing: prefix, delimiter grouping, marker, max-keys.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "object.h"

namespace osslocal {

struct ListParams {
    std::string prefix;
    std::string delimiter;
    std::string marker;
    int max_keys = 100;
};

struct ListPage {
    std::vector<std::pair<std::string, Object>> contents;
    std::vector<std::string> common_prefixes;
    bool truncated = false;
    std::string next_marker;  // set exactly when truncated
};

// Keys strictly after the marker, in byte order; keys and common prefixes
// together count against max_keys.
ListPage ListObjects(const std::map<std::string, Object> &objects, const ListParams &params);

std::string ListBucketDocument(const std::string &bucket, const ListParams &params,
                               const ListPage &page);

}  // namespace osslocal
