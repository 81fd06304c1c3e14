#pragma once

// A local file opened as the storage layer opens the file of an upload, for
// tests that hand one to a request member.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "http/file_body.h"

namespace testsupport {

// The file at path (ANSI), open; a test failure and a range of no file when
// it does not open.
inline FileRange OpenedFile(const std::string &path) {
    std::optional<FileRange> file = FileRange::Open(path);
    if (!file) {
        ADD_FAILURE() << "cannot open " << path;
        return FileRange();
    }
    return *file;
}

// `length` bytes of the file at path from offset (0: to the end), measured
// as a request measures its body; null when the file does not open or the
// range does not fit it.
inline std::unique_ptr<FileRange> MeasuredRange(const std::string &path, std::uint64_t offset,
                                                std::uint64_t length) {
    std::optional<FileRange> file = FileRange::Open(path);
    if (!file) return nullptr;
    auto range = std::make_unique<FileRange>(file->Part(offset, length));
    if (!range->Measure()) return nullptr;
    return range;
}

}  // namespace testsupport
