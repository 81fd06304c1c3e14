// Buckets, objects and multipart uploads, shared by all connections.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "listing.h"
#include "object.h"
#include "xml.h"

namespace osslocal {

struct Bucket {
    std::time_t created = 0;
    std::map<std::string, Object> objects;  // byte order of keys
};

struct Part {
    std::uint64_t size = 0;
    std::string etag;  // quoted
    std::string md5;   // raw digest
    std::shared_ptr<const std::string> data;
    std::string file;
};

struct Upload {
    std::string bucket;
    std::string key;
    std::map<int, Part> parts;
};

// Failure of a store operation, named by the protocol's error code.
struct StoreError {
    int status = 0;  // 0: no error
    std::string code;
    std::string message;
};

class Store {
public:
    Store(StorageMode mode, std::string folder);
    ~Store();

    StorageMode mode() const { return mode_; }

    bool CreateBucket(const std::string &name);
    bool HasBucket(const std::string &name) const;
    std::vector<std::pair<std::string, std::time_t>> Buckets() const;

    // A sink for an object or part body, kept the way the storage mode says.
    std::unique_ptr<BodySink> NewObjectSink();

    // Stores a finished sink as the object; returns its ETag.
    std::string PutObject(const std::string &bucket, const std::string &key, BodySink &body,
                          const std::string &content_type);
    std::optional<Object> GetObject(const std::string &bucket, const std::string &key) const;
    // False when there was no such object.
    bool DeleteObject(const std::string &bucket, const std::string &key);
    ListPage List(const std::string &bucket, const ListParams &params) const;
    std::vector<std::string> Keys(const std::string &bucket) const;

    std::string InitiateUpload(const std::string &bucket, const std::string &key);
    StoreError UploadPart(const std::string &upload_id, const std::string &bucket,
                          const std::string &key, int number, BodySink &body, std::string *etag);
    StoreError CompleteUpload(const std::string &upload_id, const std::string &bucket,
                              const std::string &key, const std::vector<CompletedPart> &parts,
                              std::string *etag);
    bool AbortUpload(const std::string &upload_id, const std::string &bucket,
                     const std::string &key);

private:
    void Discard(const Object &object);
    std::string NewFileName();

    const StorageMode mode_;
    const std::string folder_;
    mutable std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
    std::map<std::string, Upload> uploads_;
    std::atomic<std::uint64_t> next_id_{1};
};

// Parts other than the last must be at least this large.
constexpr std::uint64_t kMinPartSize = 100 * 1024;
constexpr int kMaxPartNumber = 10000;

}  // namespace osslocal
