#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"

// True when path (ANSI) names a regular file that opens for reading.
bool FileExists(const std::string &path);

// A byte range of an open file that a request sends as its body. The file
// stays open for the whole request, so the bytes digested are read from the
// same file as the bytes sent.
class FileRange {
public:
    // Opens path for reading; length 0 means from offset to the end. False
    // when the file cannot be opened or holds fewer than offset + length
    // bytes, and, for a range to the end, when a byte lies past the end its
    // size gives (files under /proc give 0, a growing file grew).
    bool Open(const std::string &path, std::uint64_t offset, std::uint64_t length);
    std::uint64_t Length() const { return length_; }
    // Reads count bytes at position (counted from the range's start). False
    // when the file no longer holds them: no invented bytes are ever sent.
    bool Read(std::uint64_t position, char *buffer, std::size_t count) const;
    // Base64 MD5 of the whole range, read in blocks; empty when reading
    // fails, or when a range to the end finds the file longer than measured.
    std::string DigestBase64() const;

private:
    // For a range to the end: true when no byte follows it.
    bool EndsTheFile() const;

    platform::File file_;
    std::uint64_t offset_ = 0;
    std::uint64_t length_ = 0;
    bool toTheEnd_ = false;
};

// Reads `length` bytes from offset (0: to the end) into a new zero-filled
// buffer with one zero byte after them. Returns the byte count, or -1 when the
// file cannot be read or is shorter than the range.
std::int64_t ReadFileRange(const std::string &path, std::uint64_t offset, std::uint64_t length,
                           std::unique_ptr<char[]> &buffer);
