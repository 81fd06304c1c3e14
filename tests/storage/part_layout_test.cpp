#include "storage/part_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr std::uint64_t MiB = 1048576;
constexpr std::uint64_t GiB = 1024 * MiB;

TEST(PartLayout, MebibytePartsUpToTenThousandThenTheFewestWholeMebibytesThatFit) {
    struct Case {
        std::uint64_t size;
        std::uint64_t partLength;
        std::uint64_t parts;
    };
    const Case cases[] = {
        {MiB + 1, MiB, 2},
        {7 * MiB / 2, MiB, 4},
        {10000 * MiB, MiB, 10000},
        {10000 * MiB + 1, 2 * MiB, 5001},
        {21 * GiB / 2, 2 * MiB, 5376},
        {20000 * MiB, 2 * MiB, 10000},
        {20000 * MiB + 1, 3 * MiB, 6667},
        {10000 * 5 * GiB, 5 * GiB, 10000},
    };
    for (const Case &c : cases) {
        std::optional<PartLayout> layout = LayOutParts(c.size);
        ASSERT_TRUE(layout.has_value()) << c.size;
        EXPECT_EQ(layout->partLength, c.partLength) << c.size;
        EXPECT_EQ(layout->parts, c.parts) << c.size;
    }
}

TEST(PartLayout, FileAboveTenThousandPartsOfFiveGibibytesHasNoLayout) {
    EXPECT_EQ(LayOutParts(10000 * 5 * GiB + 1), std::nullopt);
    EXPECT_EQ(LayOutParts(std::numeric_limits<std::uint64_t>::max()), std::nullopt);
}

}  // namespace
