#include "http/file_body.h"

#include <algorithm>
#include <vector>

#include "common/local_paths.h"
#include "http/constants.h"
#include "http/signature.h"

std::optional<FileRange> FileRange::Open(const std::string &path) {
    auto file = std::make_shared<platform::File>();
    if (!platform::OpenRegularFile(NativePath(path), *file)) return std::nullopt;
    FileRange range;
    range.file_ = std::move(file);
    range.path_ = path;
    return range;
}

FileRange FileRange::Part(std::uint64_t offset, std::uint64_t length) const {
    FileRange part = *this;
    part.offset_ = offset;
    part.requested_ = length;
    part.length_ = 0;
    return part;
}

std::optional<platform::FileIdentity> FileRange::Identity() const {
    if (!file_) return std::nullopt;
    return file_->Identity();
}

bool FileRange::Measure() {
    if (!file_) return false;
    std::int64_t size = file_->Length();
    if (size < 0 || offset_ > static_cast<std::uint64_t>(size)) return false;
    const std::uint64_t available = static_cast<std::uint64_t>(size) - offset_;
    std::uint64_t length = requested_ == 0 ? available : requested_;
    if (length > available) return false;
    length_ = length;
    return EndsTheFile();
}

bool FileRange::EndsTheFile() const {
    if (requested_ != 0) return true;
    char probe;
    return file_->ReadAt(offset_ + length_, &probe, 1) == 0;
}

bool FileRange::Read(std::uint64_t position, char *buffer, std::size_t count) const {
    if (!file_ || position > length_ || count > length_ - position) return false;
    return file_->ReadAt(offset_ + position, buffer, count) == static_cast<std::int64_t>(count);
}

std::string FileRange::DigestBase64() const {
    std::vector<char> block(
        static_cast<std::size_t>(std::min<std::uint64_t>(length_, http::kFileBlockSize)));
    Md5Digest digest;
    for (std::uint64_t done = 0; done < length_;) {
        std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(length_ - done, block.size()));
        if (!Read(done, block.data(), count) || !digest.Update(block.data(), count)) return {};
        done += count;
    }
    if (!EndsTheFile()) return {};
    return digest.FinalBase64();
}
