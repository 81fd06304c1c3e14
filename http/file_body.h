#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file.h"

// A local file opened for reading, and the byte range of it that a request
// sends as its body. The file is opened once, where the work is laid out;
// copies share the open handle (the parts of one multipart upload read one
// file) and it closes when the last copy goes, so an exchange reading a
// range always holds its file open. Reads are positioned, so parallel
// exchanges may read one handle at once.
class FileRange {
public:
    // A range of no file: every read fails.
    FileRange() = default;
    // The whole regular file at path (ANSI), opened for reading; nothing for
    // a missing entry, a folder, a pipe, a device or a file that does not
    // open. Whether a path can be sent is asked here, and only here.
    static std::optional<FileRange> Open(const std::string &path);
    // The same open file, `length` bytes from `offset`; length 0 means to
    // the end, as the file is when the range is measured.
    FileRange Part(std::uint64_t offset, std::uint64_t length) const;

    const std::string &path() const { return path_; }
    std::uint64_t offset() const { return offset_; }
    // As asked for: 0 for a range to the end.
    std::uint64_t requestedLength() const { return requested_; }
    // The open file as it is now; nothing when it cannot be looked at.
    std::optional<platform::FileIdentity> Identity() const;

    // Fixes the byte count against the file as it is now. False when the
    // file holds fewer than offset + length bytes, and, for a range to the
    // end, when a byte lies past the end its size gives (files under /proc
    // give 0, a growing file grew).
    bool Measure();
    // The byte count fixed by Measure.
    std::uint64_t Length() const { return length_; }
    // Reads count bytes at position (counted from the range's start). False
    // when the file no longer holds them: no invented bytes are ever sent.
    bool Read(std::uint64_t position, char *buffer, std::size_t count) const;
    // Base64 MD5 of the whole measured range, read in blocks; empty when
    // reading fails, or when a range to the end finds the file longer than
    // measured.
    std::string DigestBase64() const;

private:
    // For a range to the end: true when no byte follows it.
    bool EndsTheFile() const;

    std::shared_ptr<const platform::File> file_;
    std::string path_;
    std::uint64_t offset_ = 0;
    std::uint64_t requested_ = 0;
    std::uint64_t length_ = 0;
};
