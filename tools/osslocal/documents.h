// Response documents of the storage operations (the listing page is in
// listing.h, error documents in xml.h).
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace osslocal {

constexpr const char *kOwnerId = "1000000000000000";

std::string BucketListDocument(const std::vector<std::pair<std::string, std::time_t>> &buckets,
                               const std::string &endpoint);
std::string InitiateUploadDocument(const std::string &bucket, const std::string &key,
                                   const std::string &upload_id);
std::string CompleteUploadDocument(const std::string &location, const std::string &bucket,
                                   const std::string &key, const std::string &etag);
// Quiet results list only failures; this service never fails a key.
std::string DeleteResultDocument(bool quiet, const std::vector<std::string> &keys);

}  // namespace osslocal
