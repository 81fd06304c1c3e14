#pragma once

#include <cstdint>
#include <optional>

// How a file is cut into the parts of one multipart upload: every part but
// the last is `partLength` bytes long.
struct PartLayout {
    std::uint64_t partLength = 0;
    std::uint64_t parts = 0;
};

// Parts of 1 MiB while the file has at most kMaxParts MiB; a larger file
// gets the smallest whole number of MiB per part that keeps the count at
// kMaxParts or below. Nothing when even parts of kMaxPartLength would be
// too many: the service cannot store such a file.
std::optional<PartLayout> LayOutParts(std::uint64_t size);
