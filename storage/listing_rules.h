#pragma once

#include <cstddef>

// What the listing and deletion flows ask of the service.
namespace listing_rules {

// Keys per listing page; the request layer follows the pages itself.
constexpr char kPageSize[] = "100";
// Listings show one folder level: sub-folders come back as common prefixes.
constexpr char kFolderDelimiter[] = "/";
// A folder expansion lists every key below the folder, at any depth.
constexpr char kNoDelimiter[] = "";
constexpr char kFirstPage[] = "";
// The service deletes at most this many keys in one request.
constexpr std::size_t kDeleteBatchSize = 1000;

// Codes the host's deletion callback receives.
constexpr int kDeleteDone = 0;
constexpr int kDeleteFailed = 8;
constexpr int kDeleteNotFound = 14;

constexpr bool IsSuccess(int code) { return code >= 200 && code <= 299; }

}  // namespace listing_rules
