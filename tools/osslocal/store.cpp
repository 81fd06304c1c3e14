#include "store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>

namespace osslocal {

Store::Store(StorageMode mode, std::string folder) : mode_(mode), folder_(std::move(folder)) {}

Store::~Store() = default;

bool Store::CreateBucket(const std::string &name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto inserted = buckets_.emplace(name, Bucket{});
    if (inserted.second) inserted.first->second.created = std::time(nullptr);
    return inserted.second;
}

bool Store::HasBucket(const std::string &name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buckets_.count(name) != 0;
}

std::vector<std::pair<std::string, std::time_t>> Store::Buckets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::pair<std::string, std::time_t>> list;
    for (const auto &b : buckets_) list.emplace_back(b.first, b.second.created);
    return list;
}

std::string Store::NewFileName() {
    return folder_ + "/body-" + std::to_string(::getpid()) + "-" + std::to_string(next_id_++);
}

std::unique_ptr<BodySink> Store::NewObjectSink() {
    switch (mode_) {
        case StorageMode::kMemory:
            return std::make_unique<BodySink>(BodySink::Keep::kMemory, "", UINT64_MAX);
        case StorageMode::kDisk:
            return std::make_unique<BodySink>(BodySink::Keep::kFile, NewFileName(), 0);
        case StorageMode::kDiscard:
            break;
    }
    return std::make_unique<BodySink>(BodySink::Keep::kNothing, "", 0);
}

void Store::Discard(const Object &object) {
    if (!object.file.empty()) ::unlink(object.file.c_str());
}

std::string Store::PutObject(const std::string &bucket, const std::string &key, BodySink &body,
                             const std::string &content_type) {
    Object object;
    object.size = body.size();
    object.etag = "\"" + body.HexMd5() + "\"";
    object.modified = std::time(nullptr);
    object.content_type = content_type;
    if (body.keep() == BodySink::Keep::kMemory)
        object.data = std::make_shared<const std::string>(std::move(body.text()));
    if (body.keep() == BodySink::Keep::kFile) {
        object.file = body.file();
        body.ReleaseFile();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto &objects = buckets_[bucket].objects;
    auto old = objects.find(key);
    if (old != objects.end()) Discard(old->second);
    objects[key] = object;
    return object.etag;
}

std::optional<Object> Store::GetObject(const std::string &bucket, const std::string &key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto b = buckets_.find(bucket);
    if (b == buckets_.end()) return std::nullopt;
    auto o = b->second.objects.find(key);
    if (o == b->second.objects.end()) return std::nullopt;
    return o->second;
}

bool Store::DeleteObject(const std::string &bucket, const std::string &key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto b = buckets_.find(bucket);
    if (b == buckets_.end()) return false;
    auto o = b->second.objects.find(key);
    if (o == b->second.objects.end()) return false;
    Discard(o->second);
    b->second.objects.erase(o);
    return true;
}

ListPage Store::List(const std::string &bucket, const ListParams &params) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto b = buckets_.find(bucket);
    if (b == buckets_.end()) return {};
    return ListObjects(b->second.objects, params);
}

std::vector<std::string> Store::Keys(const std::string &bucket) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> keys;
    auto b = buckets_.find(bucket);
    if (b != buckets_.end())
        for (const auto &o : b->second.objects) keys.push_back(o.first);
    return keys;
}

std::string Store::InitiateUpload(const std::string &bucket, const std::string &key) {
    unsigned char random[16];
    RAND_bytes(random, sizeof random);
    std::string id = HexUpper(std::string(reinterpret_cast<char *>(random), sizeof random));
    std::lock_guard<std::mutex> lock(mutex_);
    uploads_[id] = Upload{bucket, key, {}};
    return id;
}

namespace {

StoreError NoSuchUpload() {
    return {404, "NoSuchUpload",
            "The specified upload does not exist. The upload ID may be invalid, or the upload "
            "may have been aborted or completed."};
}

}  // namespace

StoreError Store::UploadPart(const std::string &upload_id, const std::string &bucket,
                             const std::string &key, int number, BodySink &body,
                             std::string *etag) {
    Part part;
    part.size = body.size();
    part.md5 = body.md5();
    part.etag = "\"" + body.HexMd5() + "\"";
    if (body.keep() == BodySink::Keep::kMemory)
        part.data = std::make_shared<const std::string>(std::move(body.text()));
    if (body.keep() == BodySink::Keep::kFile) {
        part.file = body.file();
        body.ReleaseFile();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto u = uploads_.find(upload_id);
    if (u == uploads_.end() || u->second.bucket != bucket || u->second.key != key) {
        if (!part.file.empty()) ::unlink(part.file.c_str());
        return NoSuchUpload();
    }
    auto old = u->second.parts.find(number);
    if (old != u->second.parts.end() && !old->second.file.empty())
        ::unlink(old->second.file.c_str());
    *etag = part.etag;
    u->second.parts[number] = std::move(part);
    return {};
}

StoreError Store::CompleteUpload(const std::string &upload_id, const std::string &bucket,
                                 const std::string &key, const std::vector<CompletedPart> &parts,
                                 std::string *etag) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto u = uploads_.find(upload_id);
    if (u == uploads_.end() || u->second.bucket != bucket || u->second.key != key)
        return NoSuchUpload();
    if (parts.empty())
        return {400, "MalformedXML",
                "The XML you provided was not well-formed or did not validate."};
    const auto &stored = u->second.parts;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0 && parts[i].number <= parts[i - 1].number)
            return {400, "InvalidPartOrder",
                    "The list of parts was not in ascending order. Parts must be ordered by part "
                    "number."};
        auto p = stored.find(parts[i].number);
        if (p == stored.end() || p->second.etag != "\"" + parts[i].etag + "\"")
            return {400, "InvalidPart",
                    "One or more of the specified parts could not be found or the specified entity "
                    "tag might not have matched the part's entity tag."};
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        if (stored.at(parts[i].number).size < kMinPartSize)
            return {400, "EntityTooSmall",
                    "Your proposed upload is smaller than the minimum allowed size."};

    Upload upload = std::move(u->second);
    uploads_.erase(u);
    lock.unlock();

    // Assemble outside the lock: parts can be large.
    Object object;
    object.modified = std::time(nullptr);
    std::string digests;
    std::shared_ptr<std::string> data;
    std::ofstream file;
    if (mode_ == StorageMode::kMemory) data = std::make_shared<std::string>();
    if (mode_ == StorageMode::kDisk) {
        object.file = NewFileName();
        file.open(object.file, std::ios::binary);
    }
    for (const auto &wanted : parts) {
        const Part &part = upload.parts.at(wanted.number);
        object.size += part.size;
        digests += part.md5;
        if (data && part.data) data->append(*part.data);
        if (file.is_open() && !part.file.empty()) {
            std::ifstream in(part.file, std::ios::binary);
            file << in.rdbuf();
        }
    }
    for (const auto &part : upload.parts)
        if (!part.second.file.empty()) ::unlink(part.second.file.c_str());
    if (file.is_open()) file.close();
    object.data = data;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(digests.data(), digests.size(), digest, &length, EVP_md5(), nullptr);
    object.etag = "\"" + HexUpper(std::string(reinterpret_cast<char *>(digest), length)) + "-" +
                  std::to_string(parts.size()) + "\"";
    *etag = object.etag;

    lock.lock();
    auto &objects = buckets_[bucket].objects;
    auto old = objects.find(key);
    if (old != objects.end()) Discard(old->second);
    objects[key] = object;
    return {};
}

bool Store::AbortUpload(const std::string &upload_id, const std::string &bucket,
                        const std::string &key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto u = uploads_.find(upload_id);
    if (u == uploads_.end() || u->second.bucket != bucket || u->second.key != key) return false;
    for (const auto &part : u->second.parts)
        if (!part.second.file.empty()) ::unlink(part.second.file.c_str());
    uploads_.erase(u);
    return true;
}

}  // namespace osslocal
