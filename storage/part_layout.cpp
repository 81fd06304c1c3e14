#include "storage/part_layout.h"

#include "rest/service_constants.h"
#include "storage/upload_constants.h"

std::optional<PartLayout> LayOutParts(std::uint64_t size) {
    PartLayout layout;
    layout.partLength = kPartSize;
    // Whole MiB per part: size / (kMaxParts MiB), rounded up.
    const std::uint64_t perPart = kMaxParts * kBytesPerMiB;
    const std::uint64_t mib = size / perPart + (size % perPart != 0);
    if (mib * kBytesPerMiB > kPartSize) layout.partLength = mib * kBytesPerMiB;
    if (layout.partLength > kMaxPartLength) return std::nullopt;
    layout.parts = size / layout.partLength + (size % layout.partLength != 0);
    return layout;
}
