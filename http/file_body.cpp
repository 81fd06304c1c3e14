#include "http/file_body.h"

#include <algorithm>
#include <vector>

#include "common/local_paths.h"
#include "http/constants.h"
#include "http/signature.h"

bool FileExists(const std::string &path) {
    return platform::RegularFileSize(NativePath(path)).has_value();
}

bool FileRange::Open(const std::string &path, std::uint64_t offset, std::uint64_t length) {
    if (!file_.Open(NativePath(path), platform::File::Mode::Read)) return false;
    std::int64_t size = file_.Length();
    if (size < 0 || offset > static_cast<std::uint64_t>(size)) return false;
    toTheEnd_ = length == 0;
    if (toTheEnd_) length = static_cast<std::uint64_t>(size) - offset;
    if (length > static_cast<std::uint64_t>(size) - offset) return false;
    offset_ = offset;
    length_ = length;
    return EndsTheFile();
}

bool FileRange::EndsTheFile() const {
    if (!toTheEnd_) return true;
    char probe;
    return file_.ReadAt(offset_ + length_, &probe, 1) == 0;
}

bool FileRange::Read(std::uint64_t position, char *buffer, std::size_t count) const {
    if (position > length_ || count > length_ - position) return false;
    return file_.ReadAt(offset_ + position, buffer, count) == static_cast<std::int64_t>(count);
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

std::int64_t ReadFileRange(const std::string &path, std::uint64_t offset, std::uint64_t length,
                           std::unique_ptr<char[]> &buffer) {
    FileRange range;
    if (!range.Open(path, offset, length)) return -1;
    std::size_t count = static_cast<std::size_t>(range.Length());
    std::unique_ptr<char[]> bytes(new char[count + 1]());
    if (!range.Read(0, bytes.get(), count)) return -1;
    buffer = std::move(bytes);
    return static_cast<std::int64_t>(count);
}
