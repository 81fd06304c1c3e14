#pragma once

#include <string>
#include <vector>

namespace testsupport {

// What a host heard of each asynchronous operation.
struct OperationsHeard {
    std::string bucketList, objectList;  // the documents
    std::vector<int> upload, deletion;   // the codes, up to the final one
};

// Through the exports, one after another, each awaited before the next:
// lists the buckets, lists `folder` of `bucket`, uploads `localFile` there
// as "f.txt" and deletes `deleteName` from it.
OperationsHeard RunEachOperationOnce(const char *bucket, const char *folder,
                                     const std::string &localFile, const char *deleteName);

}  // namespace testsupport
