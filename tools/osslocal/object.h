// One stored object and the body sink that receives request bodies.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace osslocal {

enum class StorageMode { kMemory, kDisk, kDiscard };

struct Object {
    std::uint64_t size = 0;
    std::string etag;  // quoted, upper-case hex
    std::time_t modified = 0;
    std::string content_type;
    std::shared_ptr<const std::string> data;  // memory mode
    std::string file;                         // disk mode
    bool HasBody() const { return data != nullptr || !file.empty(); }
};

// Receives one request body chunk by chunk: counts, hashes, and keeps it in
// memory, in a file, or nowhere.
class BodySink {
public:
    enum class Keep { kMemory, kFile, kNothing };
    // limit bounds what kMemory keeps; a longer body marks the sink overflowed.
    BodySink(Keep keep, std::string file, std::uint64_t limit);
    ~BodySink();
    BodySink(const BodySink &) = delete;
    BodySink &operator=(const BodySink &) = delete;

    void Write(const char *bytes, std::size_t length);
    // Ends the body; false on a write failure.
    bool Finish();

    std::uint64_t size() const { return size_; }
    bool overflowed() const { return overflowed_; }
    const std::string &md5() const { return md5_; }  // 16 raw bytes after Finish
    std::string HexMd5() const;
    std::string &text() { return text_; }
    const std::string &file() const { return file_; }
    Keep keep() const { return keep_; }
    // Hands the file over to a stored object so the destructor keeps it.
    void ReleaseFile() { file_.clear(); }

private:
    Keep keep_;
    std::string file_;
    std::uint64_t limit_;
    std::uint64_t size_ = 0;
    bool overflowed_ = false;
    bool failed_ = false;
    std::string text_;
    std::string md5_;
    EVP_MD_CTX *md5_ctx_;
    std::FILE *out_ = nullptr;
};

std::string HexUpper(const std::string &bytes);

}  // namespace osslocal
