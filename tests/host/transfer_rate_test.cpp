#include "transfer_rate.h"

#include <gtest/gtest.h>

#include "output.h"

namespace {

using namespace std::chrono_literals;
using Clock = TransferRate::Clock;

constexpr std::uint64_t MiB = 1 << 20;

TEST(TransferRate, FollowsTheLastSecondsAndGivesTheTimeLeftAtThatRate) {
    const Clock::time_point start{};
    TransferRate rate;
    rate.Record(start, 0);
    EXPECT_EQ(rate.BytesPerSecond(), 0);
    EXPECT_LT(rate.SecondsLeft(100 * MiB), 0) << "unknown before any time has passed";

    // 10 MiB/s for ten seconds.
    for (int second = 1; second <= 10; ++second)
        rate.Record(start + second * 1s, second * 10 * MiB);
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 10.0 * MiB);
    EXPECT_DOUBLE_EQ(rate.SecondsLeft(200 * MiB), 10.0);

    // Then 2 MiB/s: once the window has passed, only the new rate counts.
    std::uint64_t done = 100 * MiB;
    for (int second = 11; second <= 16; ++second) rate.Record(start + second * 1s, done += 2 * MiB);
    EXPECT_DOUBLE_EQ(rate.BytesPerSecond(), 2.0 * MiB);
    EXPECT_DOUBLE_EQ(rate.SecondsLeft(done + 9 * MiB), 4.5);
    EXPECT_EQ(rate.SecondsLeft(done), 0);
}

TEST(TransferRate, TimeLeftAndRateReadAsRcloneShowsThem) {
    const struct {
        double seconds;
        const char *text;
    } cases[] = {{-1, "ETA -"},      {0, "ETA 0s"},        {0.2, "ETA 1s"},    {59, "ETA 59s"},
                 {125, "ETA 2m05s"}, {3599, "ETA 59m59s"}, {3720, "ETA 1h02m"}};
    for (const auto &c : cases) EXPECT_EQ(TimeLeft(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(HumanRate(1.5 * MiB), "1.5 MiB/s");
    EXPECT_EQ(HumanRate(512), "512 B/s");
}

TEST(ProgressLine, ShowsShareCountBytesRateAndTimeLeft) {
    TransferRate rate;
    const Clock::time_point start{};
    rate.Record(start, 0);
    rate.Record(start + 3s, 90 * MiB);
    EXPECT_EQ(ProgressText(90, 200, "files", 90 * MiB, 200 * MiB, rate),
              "45% 90/200 files, 90.0 MiB / 200.0 MiB, 30.0 MiB/s, ETA 4s");
    // Bytes alone, as a download counts.
    EXPECT_EQ(ProgressText(90 * MiB, 200 * MiB, "", 90 * MiB, 200 * MiB, rate),
              "45% 90.0 MiB / 200.0 MiB, 30.0 MiB/s, ETA 4s");
    EXPECT_EQ(ProgressText(0, 0, "parts", 0, 0, TransferRate()),
              "0% 0/0 parts, 0 B / 0 B, 0 B/s, ETA -");
}

}  // namespace
